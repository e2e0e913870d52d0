#include "text/integer_syntax.h"

namespace text_stream {
namespace {

// Anything above this is out of range for every sign; values are held capped
// at it so that no number of digits can overflow the accumulator.
constexpr std::uint64_t kCap = std::uint64_t{1} << 32;

int digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Reads digits of `base` from text[*pos], "_" allowed only between two of
// them. Returns false if there is no digit, a digit is not below the base, or
// an "_" is not followed by a digit.
bool read_digits(std::string_view text, std::size_t* pos, int base, bool extended,
                 std::uint64_t* value) noexcept {
  std::size_t i = *pos;
  std::uint64_t v = 0;
  bool any = false;
  while (i < text.size()) {
    char c = text[i];
    if (c == '_') {
      if (!any || i + 1 >= text.size()) return false;
      char next = text[i + 1];
      if (!(extended ? is_extended_digit(next) : is_digit(next))) return false;
      ++i;
      continue;
    }
    if (!(extended ? is_extended_digit(c) : is_digit(c))) break;
    int d = digit_value(c);
    if (d >= base) return false;
    v = v * base + d;
    if (v > kCap) v = kCap;
    any = true;
    ++i;
  }
  if (!any) return false;
  *pos = i;
  *value = v;
  return true;
}

}  // namespace

std::optional<std::int32_t> parse_integer(std::string_view text) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::uint64_t value = 0;
  if (!read_digits(text, &i, 10, false, &value)) return std::nullopt;

  std::uint64_t base = 10;
  if (i < text.size() && (text[i] == '#' || text[i] == ':')) {
    char opener = text[i++];
    if (value < 2 || value > 16) return std::nullopt;
    base = value;
    if (!read_digits(text, &i, static_cast<int>(base), true, &value)) return std::nullopt;
    if (i >= text.size() || text[i] != opener) return std::nullopt;
    ++i;
  }

  std::uint64_t exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && text[i] == '+') ++i;
    if (!read_digits(text, &i, 10, false, &exponent)) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  // A non-zero value passes the cap after at most 32 multiplications.
  for (std::uint64_t k = 0; k < exponent && value != 0 && value < kCap; ++k) {
    value *= base;
    if (value > kCap) value = kCap;
  }

  const std::uint64_t limit = negative ? std::uint64_t{2147483648u} : std::uint64_t{2147483647u};
  if (value > limit) return std::nullopt;
  if (negative) return static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
  return static_cast<std::int32_t>(value);
}

}  // namespace text_stream
