// Binary floating point with a 64-bit significand (the precision of IEEE 754
// double extended) and rounding to nearest, ties to even, done in integer
// arithmetic so that every platform computes the same bits. It holds exactly
// what the points cost needs: no infinities, no NaNs, no subnormals.
#pragma once

#include <cstdint>

namespace extended_float {

// The value (-1)^negative * significand * 2^exponent. The significand's top
// bit is set, except for zero, whose significand is 0.
struct number {
  bool negative;
  std::int32_t exponent;
  std::uint64_t significand;
};

// Exact for every 64-bit integer.
number from_integer(std::int64_t value) noexcept;

// Exact for every finite single-precision value.
number from_single(float value) noexcept;

// Rounded to single precision, nearest, ties to even. The value must lie in
// the normal range of single precision (or be zero).
float to_single(number value) noexcept;

// The correctly rounded sum, product and quotient (divisor not zero).
number add(number a, number b) noexcept;
number multiply(number a, number b) noexcept;
number divide(number a, number b) noexcept;

// The value truncated toward zero. It must fit in 64 bits.
std::int64_t truncate(number value) noexcept;

}  // namespace extended_float
