// The points cost of a design.
//
// In exact arithmetic the cost is
//
//   size * (armour + 5) * ((engine position + 6) / 5 + mobility factor)
//
// rounded to the nearest integer, halves away from zero: 5 points per step
// of size, a fifth of that per point of armour, a fifth of the armoured cost
// per step of the engine factor (its position plus 1), and the armoured cost
// times the mobility factor. The program does not compute it that way. It
// takes the steps below, in this order; every operation is rounded once to a
// 64-bit significand (nearest, ties to even), and each T is then stored in
// single precision, which rounds it again. For large values these steps give
// other results than the exact formula, and the results are what count.
//
//   base                  = size * 5       exact, in 64-bit integers;
//                                          CONSTRAINT_ERROR outside 32 bits
//   T1                    = base           to single precision
//   hundredth_of_base     = T1 / 100
//   armour_steps          = armour * 20
//   armour_cost           = hundredth_of_base * armour_steps
//   T2                    = armour_cost + T1           the armoured cost
//   hundredth_of_armoured = T2 / 100
//   engine_share          = hundredth_of_armoured * (engine position + 1)
//   engine_cost           = engine_share * 20
//   T3                    = engine_cost + T2           the powered cost
//   mobility_cost         = T2 * mobility factor
//   T4                    = mobility_cost + T3         the total
//   points                = T4 + 0.5 (T4 - 0.5 when T4 < 0), truncated
//                           toward zero; CONSTRAINT_ERROR unless
//                           -2^31 <= T4 < 2^31
//
// The mobility factors (vehicle/kinds.h) are the single-precision values
// nearest the decimals.
#include "vehicle/points_cost.h"

#include "text/error.h"
#include "vehicle/extended_float.h"
#include "vehicle/kinds.h"

namespace vehicle_package {

using extended_float::add;
using extended_float::divide;
using extended_float::from_integer;
using extended_float::from_single;
using extended_float::multiply;
using extended_float::to_single;

namespace {

[[noreturn]] void range_error() {
  throw text_stream::error(text_stream::error_kind::CONSTRAINT_ERROR);
}

}  // namespace

cost_steps cost_intermediates(const vehicle& design) {
  const std::int64_t base = std::int64_t{design.size} * 5;
  if (base < INT32_MIN || base > INT32_MAX) range_error();
  const extended_float::number hundred = from_integer(100);
  const extended_float::number twenty = from_integer(20);
  cost_steps t;

  t.t1 = to_single(from_integer(base));

  {
    const auto hundredth_of_base = divide(from_single(t.t1), hundred);
    const auto armour_steps = multiply(from_integer(design.armour), twenty);
    const auto armour_cost = multiply(hundredth_of_base, armour_steps);
    t.t2 = to_single(add(armour_cost, from_single(t.t1)));
  }
  {
    const auto hundredth_of_armoured = divide(from_single(t.t2), hundred);
    const int engine_factor = static_cast<int>(design.engine) + 1;
    const auto engine_share = multiply(hundredth_of_armoured, from_integer(engine_factor));
    const auto engine_cost = multiply(engine_share, twenty);
    t.t3 = to_single(add(engine_cost, from_single(t.t2)));
  }
  {
    const float factor = kind_of(design.mobility).cost_factor;
    const auto mobility_cost = multiply(from_single(t.t2), from_single(factor));
    t.t4 = to_single(add(mobility_cost, from_single(t.t3)));
  }
  return t;
}

std::int32_t points_from_total(float t4) {
  if (t4 < -2147483648.0f || t4 >= 2147483648.0f) range_error();
  const auto half = from_single(t4 >= 0.0f ? 0.5f : -0.5f);  // -0.0 counts as >= 0
  return static_cast<std::int32_t>(extended_float::truncate(add(from_single(t4), half)));
}

std::int32_t calculate_vehicle_cost(vehicle design) {
  return points_from_total(cost_intermediates(design).t4);
}

}  // namespace vehicle_package
