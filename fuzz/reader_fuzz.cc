// Arbitrary bytes as standard input to the integer reader. Every value it
// returns must be what the characters it consumed spell, and it must stop
// where the number stops.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "memory_file.h"
#include "text/integer_syntax.h"
#include "text/text_stream.h"

namespace {

bool is_blank(unsigned char c, bool form_feed_too) {
  return c == ' ' || c == '\t' || c == '\n' || (form_feed_too && c == '\f');
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool form_feed_is_blank = data[0] & 1;
  ++data;
  --size;
  int fd = memory_file(data, size);
  text_stream::console io(fd, -1);
  io.input_is_regular_file = form_feed_is_blank;
  std::size_t position = 0;  // of the first character not yet consumed
  for (;;) {
    std::int32_t value;
    try {
      value = text_stream::get(io);
    } catch (const text_stream::error& e) {
      check(e.kind == text_stream::error_kind::DATA_ERROR ||
            e.kind == text_stream::error_kind::END_ERROR);
      if (e.kind == text_stream::error_kind::END_ERROR) {
        for (std::size_t i = position; i < size; ++i) check(is_blank(data[i], form_feed_is_blank));
      }
      break;
    }
    const std::size_t consumed =
        static_cast<std::size_t>(::lseek(fd, 0, SEEK_CUR)) - (io.end - io.next);
    check(consumed > position && consumed <= size);
    std::size_t start = position;
    while (start < consumed && is_blank(data[start], form_feed_is_blank)) ++start;
    const std::string number(reinterpret_cast<const char*>(data) + start, consumed - start);
    check(!number.empty() && number.size() <= 255);
    check(text_stream::parse_integer(number) == value);
    // A digit right after a number ending in a digit would have been taken.
    if (consumed < size)
      check(!(text_stream::is_digit(number.back()) && text_stream::is_digit(data[consumed])));
    position = consumed;
  }
  ::close(fd);
  return 0;
}
