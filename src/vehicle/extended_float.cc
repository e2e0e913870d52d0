/*
 * Does floating-point arithmetic in integers, on a sign, a 64-bit significand and a power-of-two
 * exponent, the value being significand * 2^exponent. Integers and single-precision values are
 * brought into this form, combined by add, multiply and divide, and taken out by to_single or
 * truncate. Each operation builds a 128-bit magnitude, exact or with a sticky lowest bit, and
 * rounds it once in round_to_64. That function leaves a nonzero significand with its top bit set,
 * and the comparison, the division and to_single depend on this. Zero is a significand of 0 and
 * keeps a sign.
 */
#include "vehicle/extended_float.h"

#include <cstring>
#include <limits>

namespace extended_float {
namespace {

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "single precision must be IEEE 754 binary32");

// An unsigned 128-bit integer, as wide as the arithmetic below needs.
struct u128 {
  std::uint64_t high;
  std::uint64_t low;
};

constexpr u128 wide(std::uint64_t x) noexcept {
  return u128{0, x};
}

bool is_zero(u128 x) noexcept {
  return (x.high | x.low) == 0;
}

bool less(u128 a, u128 b) noexcept {
  return a.high != b.high ? a.high < b.high : a.low < b.low;
}

// An unsigned sum that wraps is smaller than either operand, which is how the carry out of the low
// half is seen.
u128 plus(u128 a, u128 b) noexcept {
  const std::uint64_t low = a.low + b.low;
  return u128{a.high + b.high + (low < a.low ? 1u : 0u), low};
}

// Needs a >= b, or the result wraps; add orders its operands first.
u128 minus(u128 a, u128 b) noexcept {
  return u128{a.high - b.high - (a.low < b.low ? 1u : 0u), a.low - b.low};
}

// Shifts by 0 to 127 bits.
u128 shift_left(u128 x, int n) noexcept {
  // Without this return the last line would shift a 64-bit word by 64, which is undefined.
  if (n == 0) return x;
  if (n >= 64) return u128{x.low << (n - 64), 0};
  return u128{(x.high << n) | (x.low >> (64 - n)), x.low << n};
}

u128 shift_right(u128 x, int n) noexcept {
  if (n == 0) return x;
  if (n >= 64) return u128{0, x.high >> (n - 64)};
  return u128{x.high >> n, (x.low >> n) | (x.high << (64 - n))};
}

// The lowest n bits of x, 0 <= n <= 127.
u128 low_bits(u128 x, int n) noexcept {
  if (n >= 64) return u128{x.high & ((std::uint64_t{1} << (n - 64)) - 1), x.low};
  return u128{0, x.low & ((std::uint64_t{1} << n) - 1)};
}

// Multiplies in 32-bit halves, as on paper. The middle column adds three values below 2^32, so it
// can't overflow, and its upper half is the carry into the high word.
u128 times(std::uint64_t a, std::uint64_t b) noexcept {
  const std::uint64_t a_low = a & 0xFFFFFFFFu;
  const std::uint64_t a_high = a >> 32;
  const std::uint64_t b_low = b & 0xFFFFFFFFu;
  const std::uint64_t b_high = b >> 32;
  const std::uint64_t low_low = a_low * b_low;
  const std::uint64_t high_low = a_high * b_low;
  const std::uint64_t low_high = a_low * b_high;
  const std::uint64_t middle =
      (low_low >> 32) + (high_low & 0xFFFFFFFFu) + (low_high & 0xFFFFFFFFu);
  return u128{a_high * b_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32),
              (middle << 32) | (low_low & 0xFFFFFFFFu)};
}

// Halving search: whenever something remains above `step` bits, those bits are dropped and
// counted, until x is 0 or 1. For 5, step 2 leaves 1 with length 2, and the result is 2 + 1 = 3.
int bit_length(std::uint64_t x) noexcept {
  int length = 0;
  for (int step = 32; step > 0; step /= 2) {
    if ((x >> step) != 0) {
      x >>= step;
      length += step;
    }
  }
  return length + static_cast<int>(x);
}

int bit_length(u128 x) noexcept {
  return x.high != 0 ? 64 + bit_length(x.high) : bit_length(x.low);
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
    // Nothing is lost here: magnitude 1 with exponent 0 becomes 2^63 with exponent -63.
    return number{negative, exponent - shift, shift_left(magnitude, shift).low};
  }
  int shift = length - 64;
  u128 kept = shift_right(magnitude, shift);
  u128 rest = low_bits(magnitude, shift);
  u128 half = shift_left(wide(1), shift - 1);
  // With shift 2, half is 2: a rest of 1 rounds down, 3 rounds up, and 2 is a tie that goes up
  // only when kept is odd. A sticky bit turns a false tie into 3.
  if (less(half, rest) || (!less(rest, half) && (kept.low & 1) != 0)) kept = plus(kept, wide(1));
  // Rounding up a significand of all ones gives 2^64; halving it drops only a zero bit.
  if (kept.high != 0) {
    kept = shift_right(kept, 1);
    ++shift;
  }
  return number{negative, exponent + shift, kept.low};
}

// Comparing exponents first is right only because nonzero significands have their top bit set.
// Zero is handled apart, since its exponent of 0 says nothing about its size.
bool magnitude_less(const number& a, const number& b) noexcept {
  if (a.significand == 0 || b.significand == 0) return a.significand < b.significand;
  if (a.exponent != b.exponent) return a.exponent < b.exponent;
  return a.significand < b.significand;
}

}  // namespace

number from_integer(std::int64_t value) noexcept {
  bool negative = value < 0;
  // Negating as unsigned also covers the lowest std::int64_t, whose magnitude has no signed form.
  std::uint64_t magnitude =
      negative ? 0u - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return round_to_64(negative, wide(magnitude), 0);
}

number from_single(float value) noexcept {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  if (biased == 0) return round_to_64(negative, wide(fraction), -149);  // zero or subnormal
  // Puts back the implicit leading bit. For 1.0, biased is 127, giving 2^23 * 2^-23.
  return round_to_64(negative, wide(fraction | 0x800000), static_cast<std::int32_t>(biased) - 150);
}

// Keeps the top 24 bits, rounding to nearest with ties to even. The value must be zero or lie in
// single precision's normal range, where the biased exponent is 1 to 254.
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
    // For 1.0, held as 2^63 with exponent -63, the lowest kept bit has exponent -23, and -23 + 23
    // + 127 = 127. The mask then removes the leading bit, which the format implies.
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
  // With the larger magnitude in a, the subtraction can't wrap and the result takes a's sign.
  if (magnitude_less(a, b)) {
    number t = a;
    a = b;
    b = t;
  }
  // Both significands move up by 62 bits, leaving two bits of headroom; the
  // smaller one then moves down to the larger one's exponent, and any bits it
  // loses are kept as a sticky lowest bit.
  u128 larger = shift_left(wide(a.significand), 62);
  u128 smaller = shift_left(wide(b.significand), 62);
  std::int64_t distance = static_cast<std::int64_t>(a.exponent) - b.exponent;
  // The smaller one is below 2^126, so this shift would move all of it out; only its sticky bit is
  // left.
  if (distance >= 127) {
    smaller = wide(1);
  } else if (distance > 0) {
    const int n = static_cast<int>(distance);
    const bool lost = !is_zero(low_bits(smaller, n));
    smaller = shift_right(smaller, n);
    // Nonzero bits are lost only from a distance of 63 on, as the lowest 62 are zero. The smaller
    // value is then so far below the larger that a subtraction still leaves round_to_64 its spare
    // bits.
    if (lost) smaller.low |= 1;
  }
  if (a.negative == b.negative) {
    return round_to_64(a.negative, plus(larger, smaller), a.exponent - 62);
  }
  u128 difference = minus(larger, smaller);
  // Equal magnitudes of opposite sign give a positive zero, whichever operand was negative.
  if (is_zero(difference)) return number{false, 0, 0};
  return round_to_64(a.negative, difference, a.exponent - 62);
}

number multiply(number a, number b) noexcept {
  bool negative = a.negative != b.negative;
  if (a.significand == 0 || b.significand == 0) return number{negative, 0, 0};
  return round_to_64(negative, times(a.significand, b.significand), a.exponent + b.exponent);
}

// The divisor must not be zero.
number divide(number a, number b) noexcept {
  bool negative = a.negative != b.negative;
  if (a.significand == 0) return number{negative, 0, 0};
  // Long division, one quotient bit at a time: the integer part of
  // a * 2^66 / b, 66 or 67 bits since both significands are normalised, and
  // the remainder as a sticky bit.
  const std::uint64_t divisor = b.significand;
  std::uint64_t remainder = a.significand;
  u128 quotient = wide(0);
  // Both top bits are set, so a / b is below 2 and its integer part is 0 or 1. From here on the
  // remainder stays below the divisor.
  if (remainder >= divisor) {
    remainder -= divisor;
    quotient.low = 1;
  }
  for (int i = 0; i < 66; ++i) {
    const bool carry = (remainder >> 63) != 0;
    remainder <<= 1;
    quotient = shift_left(quotient, 1);
    // Doubling can push the remainder past 64 bits. A carry means it exceeds the divisor, and the
    // wrapped subtraction still gives the right remainder.
    if (carry || remainder >= divisor) {
      remainder -= divisor;
      quotient.low |= 1;
    }
  }
  if (remainder != 0) quotient.low |= 1;
  return round_to_64(negative, quotient, a.exponent - b.exponent - 66);
}

std::int64_t truncate(number value) noexcept {
  // From -64 down every significand bit lies below the point, and a shift that wide would be
  // undefined.
  if (value.significand == 0 || value.exponent <= -64) return 0;
  // Dropping bits of the magnitude rounds toward zero for both signs: 2.5 has exponent -62 and
  // gives 2, and -2.5 gives -2. The result must fit in std::int64_t.
  std::uint64_t magnitude = value.exponent >= 0 ? value.significand << value.exponent
                                                : value.significand >> -value.exponent;
  return value.negative ? -static_cast<std::int64_t>(magnitude)
                        : static_cast<std::int64_t>(magnitude);
}

}  // namespace extended_float
