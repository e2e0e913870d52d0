/*
 * Checks the price of a vehicle against a table of worked cases, then against rules that hold over
 * many designs. The cost runs in four single-precision steps and the last is rounded to a 32-bit
 * integer; cost_intermediates shows the steps and points the rounded price. Loops and expected
 * arrays cast plain integers to the engine and mobility enumerations, so they depend on the order
 * of the enumerators.
 */
#include "vehicle/points_cost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "text/error.h"

using namespace vehicle_package;
using E = engine_type;
using M = mobility_type;

namespace {

// A price that cannot be given becomes an empty optional, so a table can hold it beside ordinary
// results. An error of another kind is recorded as a failure, though the empty result is still
// returned.
std::optional<std::int32_t> points(const vehicle& v) {
  try {
    return calculate_vehicle_cost(v);
  } catch (const text_stream::error& e) {
    EXPECT_EQ(e.kind, text_stream::error_kind::CONSTRAINT_ERROR);
    return std::nullopt;
  }
}

struct cost_case {
  std::int32_t size, armour;
  E engine;
  M mobility;
  double t1, t2, t3, t4;  // the stored single-precision values, to nine digits
  std::optional<std::int32_t> result;
};

// T values not given in full are compared to nine significant digits.
void expect_single(float actual, double expected, const char* name, const cost_case& c) {
  // Neighbouring singles differ by about 6e-8 of their value or more, so this margin accepts one
  // single only. An expected zero gives a margin of zero.
  double tolerance = std::fabs(expected) * 5e-9;
  EXPECT_NEAR(actual, expected, tolerance)
      << name << " for size " << c.size << " armour " << c.armour;
}

const cost_case kCases[] = {
    {0, 0, E::CFE, M::LOW_MOBILITY_WHEELED, 0, 0, 0, 0, 0},
    {1, 0, E::CFE, M::LOW_MOBILITY_WHEELED, 5, 5, 6, 6.5, 7},
    {1, 0, E::HMT, M::LOW_MOBILITY_WHEELED, 5, 5, 7, 7.5, 8},
    {1, 0, E::FGP, M::LOW_MOBILITY_WHEELED, 5, 5, 8, 8.5, 9},
    {3, 2, E::CFE, M::FAST_TRACKED, 15, 21, 25.2000008, 33.6000023, 34},
    {2, 3, E::CFE, M::SLOW_TRACKED, 10, 16, 19.2000008, 22.4000015, 22},
    {5, 3, E::HMT, M::SLOW_TRACKED, 25, 40, 56, 64, 64},
    {4, 3, E::FGP, M::AREOSPACE, 20, 32, 51.2000008, 371.200012, 371},
    {6, 6, E::FGP, M::TRANSPORT_WALKER, 30, 66, 105.599998, 633.599976, 634},
    {13, 34, E::CFE, M::HIGH_MOBILITY_WHEELED, 65, 507, 608.400024, 760.5, 761},
    {1, -5, E::CFE, M::LOW_MOBILITY_WHEELED, 5, 0, 0, 0, 0},
    {1, -10, E::CFE, M::LOW_MOBILITY_WHEELED, 5, -5, -6, -6.5, -7},
    {-1, 0, E::CFE, M::LOW_MOBILITY_WHEELED, -5, -5, -6, -6.5, -7},
    {169, 14428, E::FGP, M::FAST_GEV, 845, 2439177, 3902683.25, 5366189.5, 5366190},
    {11, 2100194, E::CFE, M::LOW_MOBILITY_WHEELED, 55, 23102188, 27722626, 30032844, 30032844},
    {369, 146864, E::CFE, M::FAST_GEV, 1845, 54194660, 65033592, 97550392, 97550392},
    {330382092, 0, E::CFE, M::LOW_MOBILITY_WHEELED, 1651910400, 1651910400, 1982292480, 2147483520,
     2147483520},
    {330382093, 0, E::CFE, M::LOW_MOBILITY_WHEELED, 1651910528, 1651910528, 1982292608,
     2147483648.0, std::nullopt},
    {-330382093, 0, E::CFE, M::LOW_MOBILITY_WHEELED, -1651910528, -1651910528, -1982292608,
     -2147483648.0, -2147483647 - 1},
    {429496729, -4, E::CFE, M::LOW_MOBILITY_WHEELED, 2147483648.0, 429496736, 515396096, 558345792,
     558345792},
    {429496729, 0, E::CFE, M::LOW_MOBILITY_WHEELED, 2147483648.0, 2147483648.0, 2576980480.0,
     2791728896.0, std::nullopt},
};

}  // namespace

TEST(PointsCost, TableOfSteps) {
  for (const cost_case& c : kCases) {
    const vehicle v{c.size, c.armour, c.engine, c.mobility, true};
    const cost_steps t = cost_intermediates(v);
    expect_single(t.t1, c.t1, "T1", c);
    expect_single(t.t2, c.t2, "T2", c);
    expect_single(t.t3, c.t3, "T3", c);
    expect_single(t.t4, c.t4, "T4", c);
    EXPECT_EQ(points(v), c.result) << "size " << c.size << " armour " << c.armour;
  }
}

TEST(PointsCost, WholeNumberIntermediatesAreExact) {
  const vehicle v{169, 14428, E::FGP, M::FAST_GEV, true};
  EXPECT_EQ(cost_intermediates(v).t3, 3902683.25f);
  EXPECT_EQ(cost_intermediates(v).t4, 5366189.5f);
}

// Five times 429496730 is 2147483650, beyond the 32-bit range. Armour -5 is included because it
// would otherwise bring the price to zero: the size is refused all the same.
TEST(PointsCost, SizeOutsideTheBaseRange) {
  for (std::int32_t size : {429496730, -429496730, 2147483647, -2147483647 - 1}) {
    for (int e = 0; e < engine_count; ++e) {
      for (std::int32_t armour : {0, -5, 2147483647}) {
        EXPECT_EQ(points({size, armour, static_cast<E>(e), M::GRAV, true}), std::nullopt) << size;
      }
    }
  }
}

// T3 is 14.4 here and each mobility adds its factor times T2, which is 12: the first gives 14.4 +
// 1.2 = 15.6, so 16, and AREOSPACE 14.4 + 120 = 134.4, so 134.
TEST(PointsCost, EveryMobility) {
  const std::int32_t expected[mobility_count] = {16, 18, 17, 19, 19,  22, 26,
                                                 16, 19, 19, 74, 134, 26, 110};
  for (int m = 0; m < mobility_count; ++m) {
    const vehicle v{2, 1, E::CFE, static_cast<M>(m), true};
    const cost_steps t = cost_intermediates(v);
    EXPECT_EQ(t.t1, 10.0f);
    EXPECT_EQ(t.t2, 12.0f);
    EXPECT_NEAR(t.t3, 14.3999996, 1e-7);
    EXPECT_EQ(points(v), expected[m]) << m;
  }
}

// T2 amounts to size * (armour + 5), so armour -5 makes it zero and the later steps only scale it.
// The largest sizes are the last whose fivefold still fits 32 bits.
TEST(PointsCost, ArmourMinusFiveCostsNothing) {
  for (std::int32_t size : {1, 7, -3, 1000, 429496729, -429496729}) {
    for (int e = 0; e < engine_count; ++e) {
      for (int m = 0; m < mobility_count; ++m) {
        EXPECT_EQ(points({size, -5, static_cast<E>(e), static_cast<M>(m), true}), 0) << size;
      }
    }
  }
}

TEST(PointsCost, HugeArmourOnSizeZero) {
  EXPECT_EQ(points({0, 2147483647, E::FGP, M::AREOSPACE, true}), 0);
}

TEST(PointsCost, NegatingTheSizeNegatesThePoints) {
  for (std::int32_t size : {1, 13, 169, 12345, 330382092}) {
    for (std::int32_t armour : {0, 34, 14428}) {
      for (int m = 0; m < mobility_count; m += 3) {
        vehicle v{size, armour, E::HMT, static_cast<M>(m), true};
        auto plus = points(v);
        v.size = -size;
        auto minus = points(v);
        // Only pairs priced on both sides are compared, since -2147483648 is a possible price and
        // its opposite is not.
        if (plus && minus) {
          EXPECT_EQ(*minus, -*plus) << size << " " << armour;
        }
      }
    }
  }
}

TEST(PointsCost, MatchesTheExactFormulaOnSmallDesigns) {
  const double factor[mobility_count] = {0.1, 0.3, 0.2, 0.4, 0.4,  0.6, 1.0,
                                         0.1, 0.4, 0.4, 5.0, 10.0, 1.0, 8.0};
  for (std::int32_t size = -100; size <= 100; size += 7) {
    for (std::int32_t armour = -50; armour <= 300; armour += 13) {
      for (int e = 0; e < engine_count; ++e) {
        for (int m = 0; m < mobility_count; ++m) {
          // Tenths avoid binary fractions: exact = size * (armour + 5) * (e + 6 + 5 * f) / 5.
          const long long tenths = static_cast<long long>(size) * (armour + 5) *
                                   (2LL * (e + 6) + std::llround(10 * factor[m]));
          // tenths / 10 rounded half away from zero.
          const long long magnitude = (std::llabs(tenths) + 5) / 10;
          // Size -1, armour 0 and CFE at factor 0.1 give -65 tenths: (65 + 5) / 10 is 7, and the
          // sign is put back for -7.
          const long long exact = tenths < 0 ? -magnitude : magnitude;
          EXPECT_EQ(points({size, armour, static_cast<E>(e), static_cast<M>(m), true}), exact)
              << size << " " << armour << " " << e << " " << m;
        }
      }
    }
  }
}
