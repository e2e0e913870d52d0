// The value of one answer, once its characters have been collected.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace text_stream {

// Reads `text` as one whole integer: an optional "+" or "-"; a decimal
// numeral, "_" allowed between digits; optionally a based part, "#" or ":",
// digits of that base (2 to 16, letters a-f in either case), the same
// character again; optionally an exponent, "E" or "e", an optional "+", and
// decimal digits. The value is the digits times the base to the exponent,
// negated after "-". Returns nothing when any of this is broken, when
// characters are left over, or when the value does not fit in 32 bits.
std::optional<std::int32_t> parse_integer(std::string_view text) noexcept;

// The characters that can stand in a number, as the reader collects them.
constexpr bool is_digit(int c) noexcept {
  return c >= '0' && c <= '9';
}
constexpr bool is_extended_digit(int c) noexcept {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace text_stream
