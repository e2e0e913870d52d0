// The points cost of a design, step by step, with the four intermediate
// values that are stored in single precision.
#pragma once

#include <cstdint>

#include "vehicle/vehicle.h"

namespace vehicle_package {

struct cost_steps {
  float t1;  // five times the size
  float t2;  // armoured cost
  float t3;  // powered cost
  float t4;  // total, before rounding to an integer
};

// Computes T1 to T4. CONSTRAINT_ERROR when five times the size does not fit
// in 32 bits.
cost_steps cost_intermediates(const vehicle& design);

// The points from T4: CONSTRAINT_ERROR unless -2^31 <= T4 < 2^31; otherwise
// T4 rounded to the nearest integer, halves away from zero.
std::int32_t points_from_total(float t4);

}  // namespace vehicle_package
