/*
 * Runs vehicle_summary on a console with prepared input and compares what it prints. The summary
 * hands back the vehicle with its legality decided anew, ends by asking for a number, and is
 * expected to take 99, 0 and 1 alike.
 */
#include <gtest/gtest.h>

#include <string>

#include "test_console.h"
#include "vehicle/vehicle.h"

using namespace vehicle_package;

namespace {

const char kBanner[] = "====================\n===VEHICLE STATS====\n====================\n";
const char kPrompt[] = "\n\n\n\n\n\n\n\n\n\n\n\nEnter 99 to Continue: ";

}  // namespace

TEST(Summary, LegalDesign) {
  test_console con("99");
  vehicle v =
      vehicle_summary(con.io(), {5, 3, engine_type::HMT, mobility_type::SLOW_TRACKED, false});
  EXPECT_TRUE(v.legal);
  EXPECT_EQ(con.output(), std::string(30, '\n') + kBanner +
                              "Size: 5\nArmour: 3\nEngine: HMT\nMobility: SLOW_TRACKED\n"
                              "Problems\nNONE\n\nPOINTS: 64\n" +
                              kPrompt);
}

TEST(Summary, IllegalDesignHasNoNone) {
  test_console con("0");
  vehicle v =
      vehicle_summary(con.io(), {2, 3, engine_type::CFE, mobility_type::SLOW_TRACKED, true});
  EXPECT_FALSE(v.legal);
  EXPECT_EQ(v.size, 2);
  EXPECT_EQ(con.output(), std::string(30, '\n') + kBanner +
                              "Size: 2\nArmour: 3\nEngine: CFE\nMobility: SLOW_TRACKED\n"
                              "Problems\nTo much armour on the Vehicle\nPOINTS: 22\n" +
                              kPrompt);
}

TEST(Summary, NegativeValuesAndAUnpricedDesign) {
  test_console con("1");
  vehicle_summary(con.io(), {0, -2147483647 - 1, engine_type::FGP, mobility_type::AREOSPACE, true});
  EXPECT_NE(con.output().find("Size: 0\nArmour: -2147483648\n"), std::string::npos);
  EXPECT_NE(con.output().find("NONE\n\nPOINTS: 0\n"), std::string::npos);

  // Five times 429496730 passes the 32-bit range, so pricing raises the error with part of the
  // summary already printed.
  test_console unpriced("1");
  try {
    vehicle_summary(unpriced.io(), {429496730, 0, engine_type::FGP, mobility_type::GRAV, true});
    FAIL();
  } catch (const text_stream::error& e) {
    EXPECT_EQ(e.kind, text_stream::error_kind::CONSTRAINT_ERROR);
  }
  const std::string out = unpriced.output();
  // These 23 characters are the whole expected ending: the label is out before the price is known,
  // and neither a number nor the prompt follows.
  EXPECT_EQ(out.substr(out.size() - 23), "Problems\nNONE\n\nPOINTS: ");
}
