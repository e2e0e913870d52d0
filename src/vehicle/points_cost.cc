// Each step below is one rounding of the 64-bit-significand arithmetic, and
// each T is stored in single precision; the order of the operations is part
// of the result.
#include "vehicle/points_cost.h"

#include "text/error.h"
#include "vehicle/extended_float.h"

namespace vehicle_package {

using extended_float::add;
using extended_float::divide;
using extended_float::from_integer;
using extended_float::from_single;
using extended_float::multiply;
using extended_float::to_single;

const float mobility_factor[mobility_count] = {0.1f, 0.3f, 0.2f, 0.4f, 0.4f,  0.6f, 1.0f,
                                               0.1f, 0.4f, 0.4f, 5.0f, 10.0f, 1.0f, 8.0f};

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
    auto q = divide(from_single(t.t1), hundred);
    auto a = multiply(from_integer(design.armour), twenty);
    auto d = multiply(q, a);
    t.t2 = to_single(add(d, from_single(t.t1)));
  }
  {
    auto q = divide(from_single(t.t2), hundred);
    auto f = multiply(q, from_integer(static_cast<int>(design.engine) + 1));
    auto g = multiply(f, twenty);
    t.t3 = to_single(add(g, from_single(t.t2)));
  }
  {
    auto m = multiply(from_single(t.t2),
                      from_single(mobility_factor[static_cast<int>(design.mobility)]));
    t.t4 = to_single(add(m, from_single(t.t3)));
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
