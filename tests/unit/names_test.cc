/*
 * Pins the text of each engine and mobility literal in enumeration order, and the values of a
 * freshly initialised design.
 */
#include <gtest/gtest.h>

#include "vehicle/vehicle.h"

using namespace vehicle_package;

TEST(Names, EveryLiteralInOrder) {
  // The position in the array is the literal's number. The loop runs to engine_count, so a new
  // engine needs its name added here or the loop would read past the end.
  const char* engines[] = {"CFE", "HMT", "FGP"};
  for (int i = 0; i < engine_count; ++i)
    EXPECT_EQ(name_of(static_cast<engine_type>(i)), engines[i]);
  // The same holds for mobility_count and these fourteen names.
  const char* mobilities[] = {"LOW_MOBILITY_WHEELED",
                              "HIGH_MOBILITY_WHEELED",
                              "SLOW_TRACKED",
                              "FAST_TRACKED",
                              "SLOW_GEV",
                              "FAST_GEV",
                              "GRAV",
                              "CONVENTIONAL_BOAT",
                              "HYDROFOIL",
                              "RSW",
                              "VTOL",
                              "AREOSPACE",
                              "COMBAT_WALKER",
                              "TRANSPORT_WALKER"};
  for (int i = 0; i < mobility_count; ++i)
    EXPECT_EQ(name_of(static_cast<mobility_type>(i)), mobilities[i]);
}

TEST(Names, DefaultDesign) {
  // Each field starts at a value other than its default, so one that was not reset would show.
  vehicle v = initialise_vehicle(vehicle{7, 8, engine_type::FGP, mobility_type::GRAV, false});
  EXPECT_EQ(v.size, 0);
  EXPECT_EQ(v.armour, 0);
  EXPECT_EQ(v.engine, engine_type::CFE);
  EXPECT_EQ(v.mobility, mobility_type::LOW_MOBILITY_WHEELED);
  EXPECT_TRUE(v.legal);
}
