// Arbitrary bytes as standard input to the integer reader. Every value it
// returns must be what the characters it consumed spell, and it must stop
// where the number stops.
#include <cstdlib>
#include <string>
#include <string_view>

#include "memory_platform.h"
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
  memory_platform::reset();
  const int fd = memory_platform::add_input(
      std::string_view(reinterpret_cast<const char*>(data), size), form_feed_is_blank);
  text_stream::console io(fd, memory_platform::add_output());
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
        size - memory_platform::undelivered(fd).size() - text_stream::pending_input(io).size();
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
  return 0;
}
