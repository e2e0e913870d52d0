// The points cost computed a second way, on x87 hardware, for the tests and
// benchmarks that compare the program's own arithmetic with it. It exists
// only where long double is the x87 double-extended format (64-bit
// significand); each T goes through a volatile float, so that it is stored
// in single precision exactly where the program stores it.
#pragma once

#include <cfloat>
#include <cstdint>

#include "vehicle/points_cost.h"

#if LDBL_MANT_DIG == 64
#define VD_HAVE_X87_REFERENCE 1

namespace x87_reference {

// What the steps give: T1 to T4 and the points, or which range check failed.
struct outcome {
  bool base_error;  // five times the size out of range
  float t[4];
  bool total_error;  // T4 out of range
  std::int32_t points;
};

// The mobility factors, in the order of mobility_type, written out here so
// that the comparison also checks the program's own table of them.
inline constexpr float mobility_factors[] = {0.1f, 0.3f, 0.2f, 0.4f, 0.4f,  0.6f, 1.0f,
                                             0.1f, 0.4f, 0.4f, 5.0f, 10.0f, 1.0f, 8.0f};

// T1 to T4, for a size whose base product fits in 32 bits.
inline void steps(const vehicle_package::vehicle& v, float t[4]) {
  volatile float t1 = static_cast<float>(std::int64_t{v.size} * 5);
  long double q = t1 / 100.0L;
  long double a = static_cast<long double>(v.armour) * 20.0L;
  long double d = q * a;
  volatile float t2 = static_cast<float>(d + t1);
  q = t2 / 100.0L;
  long double f = q * static_cast<long double>(static_cast<int>(v.engine) + 1);
  long double g = f * 20.0L;
  volatile float t3 = static_cast<float>(g + t2);
  long double m = t2 * static_cast<long double>(mobility_factors[static_cast<int>(v.mobility)]);
  volatile float t4 = static_cast<float>(m + t3);
  t[0] = t1;
  t[1] = t2;
  t[2] = t3;
  t[3] = t4;
}

// T4 rounded to the points, for a T4 in range.
inline std::int32_t rounded(float t4) {
  const long double sum = t4 >= 0.0f ? t4 + 0.5L : t4 + -0.5L;
  return static_cast<std::int32_t>(static_cast<std::int64_t>(sum));
}

// The points of a design whose cost is in range, with no range checks: the
// benchmarks' measure of the hardware.
inline std::int32_t points(const vehicle_package::vehicle& v) {
  float t[4];
  steps(v, t);
  return rounded(t[3]);
}

// Every step, with both range checks.
inline outcome cost(const vehicle_package::vehicle& v) {
  outcome r{};
  const std::int64_t base = std::int64_t{v.size} * 5;
  if (base < INT32_MIN || base > INT32_MAX) {
    r.base_error = true;
    return r;
  }
  steps(v, r.t);
  if (r.t[3] < -2147483648.0f || r.t[3] >= 2147483648.0f) {
    r.total_error = true;
    return r;
  }
  r.points = rounded(r.t[3]);
  return r;
}

}  // namespace x87_reference

#endif
