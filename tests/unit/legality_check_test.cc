/*
 * Checks the two rules a design must meet, armour against size and power plant against mobility,
 * both as printed lines and as a list of problems. A table gives the largest passing size for each
 * engine and mobility pair, and a helper runs one design through a fresh console. To test one rule
 * alone, the designs are chosen so that the other cannot fail. The legal flag usually starts at
 * the opposite of the expected answer, so leaving it untouched fails the test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "test_console.h"
#include "vehicle/vehicle.h"

using namespace vehicle_package;

namespace {

const char kArmour[] = "To much armour on the Vehicle\n";
const char kTooSmall[] = "Powerplant ain't big enough for your mobility\n";
const char kUnsupported[] = "Powerplant doesn't support this mobility\n";

// Every plant with every mobility: the largest size that passes the
// power-plant rule, and the line that any larger size prints.
constexpr std::int64_t kAlways = INT32_MAX;
// One below the smallest 32-bit size, so that no size can pass; this is why the limits are held in
// 64 bits.
constexpr std::int64_t kNever = std::int64_t{INT32_MIN} - 1;

// A size passes when it is at most largest_size: for CFE with SLOW_GEV, 3 passes and 4 prints the
// line. Rows that always pass have an empty line, which is never used.
struct plant_row {
  engine_type engine;
  mobility_type mobility;
  std::int64_t largest_size;
  const char* line;
};

using E = engine_type;
using M = mobility_type;

const plant_row kPlantRows[] = {
    {E::CFE, M::LOW_MOBILITY_WHEELED, kAlways, ""},
    {E::CFE, M::HIGH_MOBILITY_WHEELED, kAlways, ""},
    {E::CFE, M::SLOW_TRACKED, kAlways, ""},
    {E::CFE, M::FAST_TRACKED, kAlways, ""},
    {E::CFE, M::SLOW_GEV, 3, kTooSmall},
    {E::CFE, M::FAST_GEV, 2, kTooSmall},
    {E::CFE, M::GRAV, kNever, kUnsupported},
    {E::CFE, M::CONVENTIONAL_BOAT, kAlways, ""},
    {E::CFE, M::HYDROFOIL, kAlways, ""},
    {E::CFE, M::RSW, 3, kTooSmall},
    {E::CFE, M::VTOL, kNever, kUnsupported},
    {E::CFE, M::AREOSPACE, kNever, kUnsupported},
    {E::CFE, M::COMBAT_WALKER, kNever, kUnsupported},
    {E::CFE, M::TRANSPORT_WALKER, kNever, kUnsupported},
    {E::HMT, M::LOW_MOBILITY_WHEELED, kAlways, ""},
    {E::HMT, M::HIGH_MOBILITY_WHEELED, kAlways, ""},
    {E::HMT, M::SLOW_TRACKED, kAlways, ""},
    {E::HMT, M::FAST_TRACKED, kAlways, ""},
    {E::HMT, M::SLOW_GEV, 4, kTooSmall},
    {E::HMT, M::FAST_GEV, 3, kTooSmall},
    {E::HMT, M::GRAV, kNever, kUnsupported},
    {E::HMT, M::CONVENTIONAL_BOAT, kAlways, ""},
    {E::HMT, M::HYDROFOIL, kAlways, ""},
    {E::HMT, M::RSW, 4, kTooSmall},
    {E::HMT, M::VTOL, kNever, kUnsupported},
    {E::HMT, M::AREOSPACE, kNever, kUnsupported},
    {E::HMT, M::COMBAT_WALKER, kNever, kUnsupported},
    {E::HMT, M::TRANSPORT_WALKER, kNever, kUnsupported},
    {E::FGP, M::LOW_MOBILITY_WHEELED, kAlways, ""},
    {E::FGP, M::HIGH_MOBILITY_WHEELED, kAlways, ""},
    {E::FGP, M::SLOW_TRACKED, kAlways, ""},
    {E::FGP, M::FAST_TRACKED, kAlways, ""},
    {E::FGP, M::SLOW_GEV, kAlways, ""},
    {E::FGP, M::FAST_GEV, kAlways, ""},
    {E::FGP, M::GRAV, kAlways, ""},
    {E::FGP, M::CONVENTIONAL_BOAT, kAlways, ""},
    {E::FGP, M::HYDROFOIL, kAlways, ""},
    {E::FGP, M::RSW, kAlways, ""},
    {E::FGP, M::VTOL, kAlways, ""},
    {E::FGP, M::AREOSPACE, kAlways, ""},
    {E::FGP, M::COMBAT_WALKER, kAlways, ""},
    {E::FGP, M::TRANSPORT_WALKER, kAlways, ""},
};

// Returns what was printed and hands the new flag back through the pointer. On the way it checks
// that the other four fields came back unchanged, so each test using it covers that too.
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
  // 3 engines times 14 mobilities need 42 rows; a combination left out of the table fails here
  // instead of going untested.
  ASSERT_EQ(std::size(kPlantRows), std::size_t{engine_count} * mobility_count);
  for (const plant_row& row : kPlantRows) {
    // The small sizes straddle the limits 2, 3 and 4 in the table, and the outer ones are the ends
    // of the 32-bit range.
    for (std::int32_t size : {-2147483647 - 1, -1, 0, 1, 2, 3, 4, 5, 100, 2147483647}) {
      const bool passes = size <= row.largest_size;
      const char* expected = passes ? "" : row.line;
      bool legal = false;
      // The smallest possible armour cannot exceed any size, so the armour rule stays silent.
      vehicle v{size, -2147483647 - 1, row.engine, row.mobility, !passes};
      EXPECT_EQ(check(v, &legal), expected)
          << name_of(row.engine) << " " << name_of(row.mobility) << " " << size;
      EXPECT_EQ(legal, passes);
    }
  }
}

TEST(LegalityCheck, ArmourRule) {
  struct armour_case {
    std::int32_t size, armour;
    bool passes;
  };
  // Armour may equal the size but not exceed it, with negative values compared in the same way: -5
  // against -5 passes, -6 against -5 does not. In the last pair the difference does not fit 32
  // bits, so a check by 32-bit subtraction could go wrong.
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
    // FGP supports GRAV at any size, so only the armour rule can print here.
    vehicle v{c.size, c.armour, engine_type::FGP, mobility_type::GRAV, !c.passes};
    EXPECT_EQ(check(v, &legal), c.passes ? "" : kArmour) << c.size << " " << c.armour;
    EXPECT_EQ(legal, c.passes);
  }
}

TEST(LegalityCheck, BothRulesArmourFirst) {
  bool legal = true;
  // Armour 9 exceeds size 5, and 5 exceeds the limit of 2 for CFE with FAST_GEV. Both lines must
  // appear, so the first failure may not end the check.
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
  // The inner result, already marked illegal, goes into the outer call, which must still print its
  // own line.
  v = check_vehicle(con.io(), check_vehicle(con.io(), v));
  EXPECT_EQ(con.output(), std::string(kArmour) + kArmour);
}

TEST(LegalityCheck, ProblemsAsData) {
  struct problems_case {
    vehicle design;
    std::vector<problem> problems;
  };
  // The order within each list matters, armour first. The two HMT and RSW designs sit on either
  // side of the limit: size 4 passes and 5 does not.
  const problems_case cases[] = {
      {{5, 3, E::HMT, M::SLOW_TRACKED, true}, {}},
      {{5, 9, E::CFE, M::FAST_GEV, true},
       {problem::TOO_MUCH_ARMOUR, problem::POWER_PLANT_TOO_SMALL}},
      {{0, 1, E::HMT, M::GRAV, true}, {problem::TOO_MUCH_ARMOUR, problem::POWER_PLANT_UNSUPPORTED}},
      {{4, 0, E::HMT, M::RSW, true}, {}},
      {{5, 0, E::HMT, M::RSW, true}, {problem::POWER_PLANT_TOO_SMALL}},
      {{100, 100, E::FGP, M::AREOSPACE, true}, {}},
      {{3, 4, E::FGP, M::VTOL, true}, {problem::TOO_MUCH_ARMOUR}},
  };
  for (const problems_case& c : cases) {
    const problem_list found = find_problems(c.design);
    // Only the first count entries of items belong to the result, so the vector is built from
    // exactly those.
    EXPECT_EQ(std::vector<problem>(found.items, found.items + found.count), c.problems)
        << c.design.size << " " << c.design.armour << " " << name_of(c.design.engine) << " "
        << name_of(c.design.mobility);
  }
  // These texts have no line end, unlike the printed lines compared above.
  EXPECT_EQ(message_of(problem::TOO_MUCH_ARMOUR), "To much armour on the Vehicle");
  EXPECT_EQ(message_of(problem::POWER_PLANT_TOO_SMALL),
            "Powerplant ain't big enough for your mobility");
  EXPECT_EQ(message_of(problem::POWER_PLANT_UNSUPPORTED),
            "Powerplant doesn't support this mobility");
}
