/*
 * Checks software arithmetic on numbers made of a sign, a 64-bit significand and a power of two.
 * Hand-worked cases cover conversion, ties, cancellation and signed zero. Where long double has
 * the same significand width, random operands are also compared with the hardware's results.
 */
#include "vehicle/extended_float.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

using namespace extended_float;

namespace {

number make(std::int64_t v) {
  return from_integer(v);
}

// Compares the stored parts, so equal values must also have equal exponents. A zero's exponent is
// ignored, but its sign counts.
bool same(number a, number b) {
  return a.negative == b.negative && a.significand == b.significand &&
         (a.significand == 0 || a.exponent == b.exponent);
}

}  // namespace

TEST(ExtendedFloat, IntegersAndSinglesRoundTrip) {
  // The last value is 2^53 + 1, which a double cannot hold, so a detour through double would be
  // noticed.
  for (std::int64_t v : {0LL, 1LL, -1LL, 100LL, -2147483648LL, 9007199254740993LL}) {
    EXPECT_EQ(truncate(make(v)), v);
  }
  for (float f : {0.0f, -0.0f, 0.1f, -6.5f, 3902683.25f, 2147483648.0f, 1e-30f}) {
    EXPECT_EQ(to_single(from_single(f)), f);
  }
  // The comparison above treats -0 and +0 as equal, so the sign needs its own check.
  EXPECT_TRUE(std::signbit(to_single(from_single(-0.0f))));
}

TEST(ExtendedFloat, RoundingTo64BitsTiesToEven) {
  // 2^64 + 1 is halfway between two 64-bit significands' neighbours: ties to even.
  number two_63 = make(std::int64_t{1} << 62);
  // 2^63 does not fit a signed 64-bit integer, so it is reached by doubling 2^62.
  two_63 = add(two_63, two_63);      // 2^63
  number big = add(two_63, two_63);  // 2^64
  EXPECT_TRUE(same(add(big, make(1)), big));
  // Above 2^64 the neighbours are 2 apart: 3 lies halfway between 2 and 4, and 4 has the even
  // significand.
  EXPECT_TRUE(same(add(big, make(3)), add(big, make(4))));
  EXPECT_TRUE(same(add(add(big, make(2)), make(1)), add(big, make(4))));
  // A value just above or just below the half decides, however far below
  // the excess lies.
  number ulp_63 = divide(make(1), two_63);                         // 2^-63
  number just_above_one = add(make(1), ulp_63);                    // 1 + 2^-63
  // Both values fit 64 bits exactly, so no rounding happens before the addition to 2^64 that is
  // being tested.
  number just_below_one = add(make(1), divide(ulp_63, make(-2)));  // 1 - 2^-64
  EXPECT_TRUE(same(add(big, just_above_one), add(big, make(2))));
  EXPECT_TRUE(same(add(big, just_below_one), big));
}

TEST(ExtendedFloat, CancellationAndSignedZero) {
  number a = divide(make(1), make(3));
  // The same magnitude with the sign flipped cancels exactly, and the zero left must be positive.
  number zero = add(a, number{!a.negative, a.exponent, a.significand});
  EXPECT_EQ(zero.significand, 0u);
  EXPECT_FALSE(zero.negative);
  number negative_zero = multiply(make(0), make(-1));
  EXPECT_TRUE(negative_zero.negative);
  EXPECT_FALSE(add(negative_zero, make(0)).negative);
  EXPECT_TRUE(add(negative_zero, negative_zero).negative);
}

TEST(ExtendedFloat, SingleRoundingTiesToEven) {
  EXPECT_EQ(to_single(make(16777217)), 16777216.0f);
  EXPECT_EQ(to_single(make(16777219)), 16777220.0f);
  // 2^31 - 3 rounds up to the next power of two, so the significand's carry must move into the
  // exponent.
  EXPECT_EQ(to_single(make(2147483645)), 2147483648.0f);
  EXPECT_EQ(to_single(make(-16777219)), -16777220.0f);
}

#if LDBL_MANT_DIG == 64
// On x87 hardware every operation can be checked against long double.
TEST(ExtendedFloat, AgreesWithX87OnRandomOperands) {
  // A fixed nonzero start repeats the same operands on each run; from zero, these shifts would
  // yield zero for ever.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  auto operand = [&](long double* hardware) {
    // The random right shift varies the operand's length, so short and long significands both
    // occur.
    std::int64_t m = static_cast<std::int64_t>(next() >> (next() % 64));
    if ((next() & 1) != 0) m = -m;
    int shift = static_cast<int>(next() % 80) - 40;
    number n = from_integer(m);
    // The same power of two scales both forms of the operand; a zero keeps its exponent, since
    // scaling cannot change it.
    if (n.significand != 0) n.exponent += shift;
    *hardware = std::ldexp(static_cast<long double>(m), shift);
    return n;
  };
  auto matches = [](number n, long double h) {
    if (n.significand == 0) return h == 0 && std::signbit(h) == n.negative;
    long double mine = std::ldexp(static_cast<long double>(n.significand), n.exponent);
    return (n.negative ? -mine : mine) == h;
  };
  for (int i = 0; i < 200000; ++i) {
    long double ha, hb;
    number a = operand(&ha);
    number b = operand(&hb);
    // Storing through a volatile fixes the hardware result in its declared type before it is
    // compared.
    volatile long double sum = ha + hb;
    volatile long double product = ha * hb;
    ASSERT_TRUE(matches(add(a, b), sum)) << i;
    ASSERT_TRUE(matches(multiply(a, b), product)) << i;
    if (hb != 0) {
      volatile long double quotient = ha / hb;
      ASSERT_TRUE(matches(divide(a, b), quotient)) << i;
    }
    volatile float single = static_cast<float>(ha);
    if (ha == 0 || (std::fabs(ha) > 1e-37L && std::fabs(ha) < 1e37L)) {
      ASSERT_EQ(to_single(a), single) << i;
    }
  }
}
#endif
