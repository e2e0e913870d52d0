#include <gtest/gtest.h>

#include <string>

#include "test_console.h"
#include "vehicle/vehicle.h"

using namespace vehicle_package;

namespace {

const char kArmour[] = "To much armour on the Vehicle\n";
const char kTooSmall[] = "Powerplant ain't big enough for your mobility\n";
const char kUnsupported[] = "Powerplant doesn't support this mobility\n";

// The largest size each plant can drive each mobility at: -1 for never,
// INT32_MAX for always.
std::int64_t largest_size(engine_type e, mobility_type m) {
  if (e == engine_type::FGP) return INT32_MAX;
  const bool cfe = e == engine_type::CFE;
  switch (m) {
    case mobility_type::SLOW_GEV:
    case mobility_type::RSW:
      return cfe ? 3 : 4;
    case mobility_type::FAST_GEV:
      return cfe ? 2 : 3;
    case mobility_type::GRAV:
    case mobility_type::VTOL:
    case mobility_type::AREOSPACE:
    case mobility_type::COMBAT_WALKER:
    case mobility_type::TRANSPORT_WALKER:
      return -1;
    default:
      return INT32_MAX;
  }
}

std::string check(vehicle v, bool* legal) {
  test_console con("");
  vehicle result = check_vehicle(con.io(), v);
  *legal = result.legal;
  EXPECT_EQ(result.size, v.size);
  EXPECT_EQ(result.armour, v.armour);
  EXPECT_EQ(result.engine, v.engine);
  EXPECT_EQ(result.mobility, v.mobility);
  return con.output();
}

}  // namespace

TEST(LegalityCheck, PowerPlantRuleForEveryEngineAndMobility) {
  for (int e = 0; e < engine_count; ++e) {
    for (int m = 0; m < mobility_count; ++m) {
      const auto engine = static_cast<engine_type>(e);
      const auto mobility = static_cast<mobility_type>(m);
      const std::int64_t limit = largest_size(engine, mobility);
      for (std::int32_t size : {-2147483647 - 1, -1, 0, 1, 2, 3, 4, 5, 100, 2147483647}) {
        const bool passes = size <= limit && limit >= 0;
        const char* expected = passes ? "" : (limit < 0 ? kUnsupported : kTooSmall);
        bool legal = false;
        vehicle v{size, -2147483647 - 1, engine, mobility, !passes};
        EXPECT_EQ(check(v, &legal), expected) << e << " " << m << " " << size;
        EXPECT_EQ(legal, passes);
      }
    }
  }
}

TEST(LegalityCheck, ArmourRule) {
  struct armour_case {
    std::int32_t size, armour;
    bool passes;
  };
  const armour_case cases[] = {{3, 3, true},
                               {3, 4, false},
                               {0, -5, true},
                               {-1, 0, false},
                               {-5, -5, true},
                               {-6, -5, false},
                               {0, 1, false},
                               {2147483647, 2147483647, true},
                               {-2147483647 - 1, 2147483647, false}};
  for (const armour_case& c : cases) {
    bool legal = !c.passes;
    vehicle v{c.size, c.armour, engine_type::FGP, mobility_type::GRAV, !c.passes};
    EXPECT_EQ(check(v, &legal), c.passes ? "" : kArmour) << c.size << " " << c.armour;
    EXPECT_EQ(legal, c.passes);
  }
}

TEST(LegalityCheck, BothRulesArmourFirst) {
  bool legal = true;
  EXPECT_EQ(check({5, 9, engine_type::CFE, mobility_type::FAST_GEV, true}, &legal),
            std::string(kArmour) + kTooSmall);
  EXPECT_FALSE(legal);
  EXPECT_EQ(check({0, 1, engine_type::HMT, mobility_type::GRAV, true}, &legal),
            std::string(kArmour) + kUnsupported);
  EXPECT_FALSE(legal);
}

TEST(LegalityCheck, CheckingTwiceWritesTwice) {
  test_console con("");
  vehicle v{0, 1, engine_type::CFE, mobility_type::LOW_MOBILITY_WHEELED, true};
  v = check_vehicle(con.io(), check_vehicle(con.io(), v));
  EXPECT_EQ(con.output(), std::string(kArmour) + kArmour);
}
