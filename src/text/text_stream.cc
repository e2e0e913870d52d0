#include "text/text_stream.h"

#include <cstring>

#include "text/integer_syntax.h"

namespace text_stream {
// Enough terminators for the largest clearing in one write.
const char detail::line_feeds[64] = {
    '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n',
    '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n',
    '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n',
    '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n'};

namespace {

constexpr int kEndOfInput = -1;
constexpr std::size_t kMaxNumberLength = 255;

[[noreturn]] void raise(error_kind kind) {
  throw error(kind);
}

// Formats `value` right-aligned in at least `width` characters; returns the
// length. `out` must hold max(width, 11) characters.
std::size_t format_integer(std::int32_t value, int width, char* out) noexcept {
  char digits[11];
  std::size_t n = 0;
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = '-';
  std::size_t length = 0;
  for (std::size_t pad = n; pad < static_cast<std::size_t>(width); ++pad) out[length++] = ' ';
  while (n > 0) out[length++] = digits[--n];
  return length;
}

constexpr int kMaxWidth = 64;

int clamp_width(int width) noexcept {
  return width < 1 ? 1 : (width > kMaxWidth ? kMaxWidth : width);
}

constexpr char kCtrlZ = 26;

// Reads the next block of input into the buffer: how many characters, 0 at
// the end, -1 if the read failed. Once a read has said the input ended, it
// stays ended: a terminal's Ctrl-D is heard once, not asked for again. In
// text mode a CR LF is one LF, a CR that ends a block waits for the next to
// tell whether an LF follows, and a Ctrl-Z ends the input.
std::ptrdiff_t read_block(console& io) {
  if (io.ended) return 0;
  if (!io.text_mode) {
    const std::ptrdiff_t got = platform::read_some(io.input_fd, io.buffer, sizeof io.buffer);
    io.ended = got == 0;
    return got;
  }
  for (;;) {
    std::size_t total = 0;
    if (io.held_return) io.buffer[total++] = '\r';
    io.held_return = false;
    const std::ptrdiff_t got =
        platform::read_some(io.input_fd, io.buffer + total, sizeof io.buffer - total);
    if (got <= 0) {
      io.ended = got == 0;
      return got < 0 ? got : static_cast<std::ptrdiff_t>(total);
    }
    total += static_cast<std::size_t>(got);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < total && !io.ended && !io.held_return; ++i) {
      const char c = io.buffer[i];
      io.ended = c == kCtrlZ;
      io.held_return = c == '\r' && i + 1 == total;
      const bool dropped = io.ended || io.held_return || (c == '\r' && io.buffer[i + 1] == '\n');
      if (!dropped) io.buffer[kept++] = c;
    }
    if (kept > 0 || io.ended) return static_cast<std::ptrdiff_t>(kept);
  }
}

// The next unread character, reading a block when none is left; or
// kEndOfInput.
int peek(console& io) {
  if (io.next == io.end) {
    const std::ptrdiff_t n = read_block(io);
    if (n < 0) raise(error_kind::DEVICE_ERROR);
    if (n == 0) return kEndOfInput;
    io.next = 0;
    io.end = static_cast<std::size_t>(n);
  }
  return static_cast<unsigned char>(io.buffer[io.next]);
}

// Collects the characters of one number, as far as they fit its pattern.
struct collector {
  explicit collector(console& input) noexcept : io(input) {}

  console& io;
  char text[kMaxNumberLength];
  std::size_t length = 0;

  void take() {
    if (length == kMaxNumberLength) raise(error_kind::DATA_ERROR);
    text[length++] = io.buffer[io.next++];
  }

  // Digits, with "_" taken only right after a digit. Returns whether a digit
  // was taken.
  template <typename IsDigit>
  bool digits(IsDigit is_digit_char) {
    bool any = false;
    for (;;) {
      int c = peek(io);
      if (c != kEndOfInput && is_digit_char(c)) {
        take();
        any = true;
      } else if (c == '_' && length > 0 && is_digit_char(text[length - 1])) {
        take();
      } else {
        return any;
      }
    }
  }
};

void flush(text_file& file) {
  if (file.file == nullptr) raise(error_kind::DEVICE_ERROR);  // already closed
  std::size_t used = file.used;
  file.used = 0;
  if (!save::write(*file.file, file.buffer, used)) raise(error_kind::DEVICE_ERROR);
}

void buffer_into(text_file& file, const char* data, std::size_t size) {
  while (size > 0) {
    if (file.used == sizeof file.buffer) flush(file);
    std::size_t n = sizeof file.buffer - file.used;
    if (n > size) n = size;
    std::memcpy(file.buffer + file.used, data, n);
    file.used += n;
    data += n;
    size -= n;
  }
}

}  // namespace

console::console(int input, int output) noexcept
    : input_fd(input),
      output_fd(output),
      input_is_regular_file(false),
      text_mode(platform::reads_text_mode()) {
  platform::prepare_streams(input, output);
  input_is_regular_file = platform::is_regular_file(input);
}

text_file::text_file(const char* name) : file(save::open(name)) {
  if (file == nullptr) raise(error_kind::NAME_ERROR);
}

text_file::~text_file() {
  if (!open) return;
  if (save::writes_as_it_comes(*file)) {
    // A device or a FIFO: what was written stays, its last line ended.
    if (column != 1) {
      if (used == sizeof buffer) {
        save::write(*file, buffer, used);
        used = 0;
      }
      buffer[used++] = '\n';
    }
    save::write(*file, buffer, used);
  }
  save::abandon(file);
}

void put(text_file& file, std::string_view text) {
  buffer_into(file, text.data(), text.size());
  file.column += static_cast<std::int64_t>(text.size());
}

void put(console& io, std::int32_t value, int width) {
  char text[kMaxWidth];
  put(io, std::string_view(text, format_integer(value, clamp_width(width), text)));
}

void put(text_file& file, std::int32_t value, int width) {
  char text[kMaxWidth];
  put(file, std::string_view(text, format_integer(value, clamp_width(width), text)));
}

void new_line(text_file& file, int count) {
  while (count > 0) {
    std::size_t n = count > 64 ? 64 : static_cast<std::size_t>(count);
    buffer_into(file, detail::line_feeds, n);
    file.column = 1;
    count -= static_cast<int>(n);
  }
}

std::string_view pending_input(const console& io) noexcept {
  return std::string_view(io.buffer + io.next, io.end - io.next);
}

std::int32_t get(console& io) {
  for (;;) {
    int c = peek(io);
    if (c == kEndOfInput) raise(error_kind::END_ERROR);
    if (c == ' ' || c == '\t' || c == '\n' || (c == '\f' && io.input_is_regular_file)) {
      ++io.next;
    } else {
      break;
    }
  }

  collector number(io);
  int c = peek(io);
  if (c == '+' || c == '-') number.take();
  if (number.digits(is_digit)) {
    c = peek(io);
    if (c == '#' || c == ':') {
      int opener = c;
      number.take();
      number.digits(is_extended_digit);
      if (peek(io) == opener) number.take();
    }
    c = peek(io);
    if (c == 'E' || c == 'e') {
      number.take();
      c = peek(io);
      if (c == '+' || c == '-') number.take();
      number.digits(is_digit);
    }
  }

  std::optional<std::int32_t> value = parse_integer(std::string_view(number.text, number.length));
  if (!value) raise(error_kind::DATA_ERROR);
  return *value;
}

text_file create(const char* name) {
  return text_file(name);
}

void close(text_file& file) {
  if (file.column != 1) new_line(file);
  flush(file);
  file.open = false;
  save::output* finished = file.file;
  file.file = nullptr;
  bool refused = false;
  if (!save::finish(finished, &refused))
    raise(refused ? error_kind::NAME_ERROR : error_kind::DEVICE_ERROR);
}

int end_normally(console& io) {
  if (io.column != 1) new_line(io);
  return 0;
}

int end_fatally(console& io, error_kind kind) noexcept {
  // Nothing can be done about a failure here: the run is ending anyway.
  const std::string_view name = full_name(kind);
  if (io.column != 1) platform::write_all(io.output_fd, "\n", 1);
  platform::write_all(io.output_fd, "\nraised ", 8);
  platform::write_all(io.output_fd, name.data(), name.size());
  platform::write_all(io.output_fd, "\n", 1);
  return 1;
}

}  // namespace text_stream
