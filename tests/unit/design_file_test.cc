/*
 * Checks what save_vehicle leaves under VEHICLE.TXT on the in-memory platform, comparing the whole
 * text for priced designs and the untouched earlier content for one that cannot be priced.
 */
#include <gtest/gtest.h>

#include <string>

#include "memory_platform.h"
#include "text/error.h"
#include "vehicle/vehicle.h"

using namespace vehicle_package;

TEST(DesignFile, NineLinesReplacingAnyEarlierFile) {
  // Longer than the new text, so a tail left uncut would show; the entry count of 1 shows that no
  // new file stayed behind.
  memory_platform::put_file("VEHICLE.TXT", std::string(500, 'x') + "\n");
  save_vehicle({5, 3, engine_type::HMT, mobility_type::SLOW_TRACKED, true});
  const std::string expected =
      "====================\n===VEHICLE STATS====\n====================\n"
      "Size: 5\nArmour: 3\nEngine: HMT\nMobility: SLOW_TRACKED\n\nPOINTS: 64\n";
  EXPECT_EQ(memory_platform::file("VEHICLE.TXT"), expected);
  EXPECT_EQ(memory_platform::entry_count(), 1u);
}

TEST(DesignFile, NegativeValues) {
  save_vehicle({-4, -10, engine_type::CFE, mobility_type::LOW_MOBILITY_WHEELED, true});
  EXPECT_EQ(memory_platform::file("VEHICLE.TXT"),
            "====================\n===VEHICLE STATS====\n====================\n"
            "Size: -4\nArmour: -10\nEngine: CFE\nMobility: LOW_MOBILITY_WHEELED\n\nPOINTS: 26\n");
}

TEST(DesignFile, UnpricedDesignLeavesTheEarlierFileAlone) {
  memory_platform::put_file("VEHICLE.TXT", "earlier\n");
  try {
    // Five times this size is 2147483650, just past the 32-bit maximum of 2147483647, so the
    // design has no price.
    save_vehicle({429496730, 0, engine_type::FGP, mobility_type::GRAV, true});
    FAIL();
  } catch (const text_stream::error& e) {
    EXPECT_EQ(e.kind, text_stream::error_kind::CONSTRAINT_ERROR);
  }
  EXPECT_EQ(memory_platform::file("VEHICLE.TXT"), "earlier\n");
}
