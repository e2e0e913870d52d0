#include "vehicle/extended_float.h"

#include <cstring>
#include <limits>

namespace extended_float {
namespace {

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "single precision must be IEEE 754 binary32");

__extension__ typedef unsigned __int128 u128;

int bit_length(u128 x) noexcept {
  auto high = static_cast<std::uint64_t>(x >> 64);
  if (high != 0) return 128 - __builtin_clzll(high);
  auto low = static_cast<std::uint64_t>(x);
  return low == 0 ? 0 : 64 - __builtin_clzll(low);
}

// Rounds magnitude * 2^exponent to a 64-bit significand, nearest, ties to
// even. A caller whose magnitude has lost bits below its lowest one must
// have set that lowest bit (a sticky bit), and must keep at least two bits
// below the 64 that stay.
number round_to_64(bool negative, u128 magnitude, std::int32_t exponent) noexcept {
  int length = bit_length(magnitude);
  if (length == 0) return number{negative, 0, 0};
  if (length <= 64) {
    int shift = 64 - length;
    return number{negative, exponent - shift, static_cast<std::uint64_t>(magnitude << shift)};
  }
  int shift = length - 64;
  u128 kept = magnitude >> shift;
  u128 rest = magnitude - (kept << shift);
  u128 half = u128{1} << (shift - 1);
  if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
  if ((kept >> 64) != 0) {
    kept >>= 1;
    ++shift;
  }
  return number{negative, exponent + shift, static_cast<std::uint64_t>(kept)};
}

bool magnitude_less(const number& a, const number& b) noexcept {
  if (a.significand == 0 || b.significand == 0) return a.significand < b.significand;
  if (a.exponent != b.exponent) return a.exponent < b.exponent;
  return a.significand < b.significand;
}

}  // namespace

number from_integer(std::int64_t value) noexcept {
  bool negative = value < 0;
  std::uint64_t magnitude =
      negative ? 0u - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return round_to_64(negative, magnitude, 0);
}

number from_single(float value) noexcept {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  if (biased == 0) return round_to_64(negative, fraction, -149);  // zero or subnormal
  return round_to_64(negative, fraction | 0x800000, static_cast<std::int32_t>(biased) - 150);
}

float to_single(number value) noexcept {
  std::uint32_t bits = value.negative ? 0x80000000u : 0u;
  if (value.significand != 0) {
    std::uint64_t kept = value.significand >> 40;
    const std::uint64_t rest = value.significand & ((std::uint64_t{1} << 40) - 1);
    const std::uint64_t half = std::uint64_t{1} << 39;
    std::int32_t exponent = value.exponent + 40;  // of the lowest kept bit
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    if (kept == (std::uint64_t{1} << 24)) {
      kept >>= 1;
      ++exponent;
    }
    const auto biased = static_cast<std::uint32_t>(exponent + 23 + 127);
    bits |= (biased << 23) | static_cast<std::uint32_t>(kept & 0x7FFFFF);
  }
  float result;
  std::memcpy(&result, &bits, sizeof result);
  return result;
}

number add(number a, number b) noexcept {
  if (a.significand == 0 && b.significand == 0) return number{a.negative && b.negative, 0, 0};
  if (a.significand == 0) return b;
  if (b.significand == 0) return a;
  if (magnitude_less(a, b)) {
    number t = a;
    a = b;
    b = t;
  }
  // Both significands move up by 62 bits, leaving two bits of headroom; the
  // smaller one then moves down to the larger one's exponent, and any bits it
  // loses are kept as a sticky lowest bit.
  u128 larger = u128{a.significand} << 62;
  u128 smaller = u128{b.significand} << 62;
  std::int64_t distance = static_cast<std::int64_t>(a.exponent) - b.exponent;
  if (distance >= 127) {
    smaller = 1;
  } else if (distance > 0) {
    u128 lost = smaller & ((u128{1} << distance) - 1);
    smaller >>= distance;
    if (lost != 0) smaller |= 1;
  }
  if (a.negative == b.negative) return round_to_64(a.negative, larger + smaller, a.exponent - 62);
  u128 difference = larger - smaller;
  if (difference == 0) return number{false, 0, 0};
  return round_to_64(a.negative, difference, a.exponent - 62);
}

number multiply(number a, number b) noexcept {
  bool negative = a.negative != b.negative;
  if (a.significand == 0 || b.significand == 0) return number{negative, 0, 0};
  u128 product = u128{a.significand} * b.significand;
  return round_to_64(negative, product, a.exponent + b.exponent);
}

number divide(number a, number b) noexcept {
  bool negative = a.negative != b.negative;
  if (a.significand == 0) return number{negative, 0, 0};
  // A quotient of at least 65 bits, two more by long division, and the
  // remainder as a sticky bit.
  u128 numerator = u128{a.significand} << 64;
  u128 quotient = numerator / b.significand;
  u128 remainder = numerator % b.significand;
  for (int i = 0; i < 2; ++i) {
    remainder <<= 1;
    quotient <<= 1;
    if (remainder >= b.significand) {
      remainder -= b.significand;
      quotient |= 1;
    }
  }
  if (remainder != 0) quotient |= 1;
  return round_to_64(negative, quotient, a.exponent - b.exponent - 66);
}

std::int64_t truncate(number value) noexcept {
  if (value.significand == 0 || value.exponent <= -64) return 0;
  std::uint64_t magnitude = value.exponent >= 0 ? value.significand << value.exponent
                                                : value.significand >> -value.exponent;
  return value.negative ? -static_cast<std::int64_t>(magnitude)
                        : static_cast<std::int64_t>(magnitude);
}

}  // namespace extended_float
