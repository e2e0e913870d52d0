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

inline outcome cost(const vehicle_package::vehicle& v) {
  outcome r{};
  const std::int64_t base = std::int64_t{v.size} * 5;
  if (base < INT32_MIN || base > INT32_MAX) {
    r.base_error = true;
    return r;
  }
  volatile float t1 = static_cast<float>(base);
  long double q = t1 / 100.0L;
  long double a = static_cast<long double>(v.armour) * 20.0L;
  long double d = q * a;
  volatile float t2 = static_cast<float>(d + t1);
  q = t2 / 100.0L;
  long double f = q * static_cast<long double>(static_cast<int>(v.engine) + 1);
  long double g = f * 20.0L;
  volatile float t3 = static_cast<float>(g + t2);
  long double m =
      t2 * static_cast<long double>(vehicle_package::mobility_factor[static_cast<int>(v.mobility)]);
  volatile float t4 = static_cast<float>(m + t3);
  r.t[0] = t1;
  r.t[1] = t2;
  r.t[2] = t3;
  r.t[3] = t4;
  if (t4 < -2147483648.0f || t4 >= 2147483648.0f) {
    r.total_error = true;
    return r;
  }
  long double rounded = t4 >= 0.0f ? t4 + 0.5L : t4 + -0.5L;
  r.points = static_cast<std::int32_t>(static_cast<std::int64_t>(rounded));
  return r;
}

}  // namespace x87_reference

#endif
