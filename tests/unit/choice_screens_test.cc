/*
 * Drives the choice screens with typed answers from a test console and checks the returned design
 * and the exact text written. Each screen takes a design by value and returns it changed, so the
 * tests either start afresh from one constant design or pass a result on to the next screen.
 * Numeric answers for size and armour are stored as they are, while engine and mobility answers
 * pick from a list.
 */
#include <gtest/gtest.h>

#include <string>

#include "test_console.h"
#include "vehicle/vehicle.h"

using namespace vehicle_package;

namespace {

// The engine and mobility are not the first of their lists, so falling back to the first literal
// shows as a change.
const vehicle kDesign{5, 3, engine_type::FGP, mobility_type::GRAV, false};

}  // namespace

TEST(ChoiceScreens, SizeAndArmourStoreAnyAnswer) {
  // The smallest value is written as a subtraction because 2147483648 does not fit an int, and a
  // list of mixed types would not compile here.
  for (std::int32_t answer : {7, 0, -5, 2147483647, -2147483647 - 1}) {
    test_console con(std::to_string(answer));
    vehicle v = choose_size(con.io(), kDesign);
    EXPECT_EQ(v.size, answer);
    EXPECT_EQ(v.armour, kDesign.armour);
    // A second console keeps the size screen's text out of the output compared below.
    test_console con2(std::to_string(answer));
    v = choose_armour(con2.io(), kDesign);
    EXPECT_EQ(v.armour, answer);
    EXPECT_EQ(v.size, kDesign.size);
    EXPECT_EQ(con2.output(), "Enter Amount of Vehicle Armour: \n\n");
  }
}

TEST(ChoiceScreens, EachChangesOneFieldAndLeavesLegalAlone) {
  for (bool legal : {false, true}) {
    vehicle before = kDesign;
    before.legal = legal;
    // One input serves four screens in turn, each reading one number: 2 picks HMT and 7 picks
    // GRAV.
    test_console con("9 9 2 7");
    vehicle v = choose_size(con.io(), before);
    // Passing the result on means that a screen which disturbed an earlier field would fail the
    // checks at the end.
    v = choose_armour(con.io(), v);
    v = choose_engine(con.io(), v);
    v = choose_mobility(con.io(), v);
    EXPECT_EQ(v.size, 9);
    EXPECT_EQ(v.armour, 9);
    EXPECT_EQ(v.engine, engine_type::HMT);
    EXPECT_EQ(v.mobility, mobility_type::GRAV);
    EXPECT_EQ(v.legal, legal);
  }
}

TEST(ChoiceScreens, AnswersSelectLiteralsInOrder) {
  for (int n = 1; n <= engine_count; ++n) {
    test_console con(std::to_string(n));
    // Answers count from 1 and literals from 0, so answer 2 must give literal 1, HMT.
    EXPECT_EQ(choose_engine(con.io(), kDesign).engine, static_cast<engine_type>(n - 1));
  }
  for (int n = 1; n <= mobility_count; ++n) {
    test_console con(std::to_string(n));
    EXPECT_EQ(choose_mobility(con.io(), kDesign).mobility, static_cast<mobility_type>(n - 1));
  }
}

TEST(ChoiceScreens, OutOfListAnswersSelectTheFirstLiteral) {
  // The values lie just outside the lists (0, 4 for engines, 15 for mobilities) and at both ends
  // of the 32-bit range.
  for (const char* answer : {"0", "4", "-1", "15", "99", "-2147483648", "2147483647"}) {
    vehicle design = kDesign;
    design.engine = engine_type::HMT;
    test_console engine(answer);
    EXPECT_EQ(choose_engine(engine.io(), design).engine, engine_type::CFE) << answer;
    // Repeated from another starting engine, so that the result cannot come from keeping the old
    // one.
    design.engine = engine_type::FGP;
    test_console engine2(answer);
    EXPECT_EQ(choose_engine(engine2.io(), design).engine, engine_type::CFE) << answer;
    // 4 is outside the engine list but is a valid mobility, FAST_TRACKED.
    if (std::string(answer) == "4") continue;
    test_console mobility(answer);
    EXPECT_EQ(choose_mobility(mobility.io(), design).mobility, mobility_type::LOW_MOBILITY_WHEELED)
        << answer;
  }
}

TEST(ChoiceScreens, EachScreenLetterForLetter) {
  const std::string cleared(30, '\n');
  const std::string banner = "====================\n";
  struct screen_case {
    // The three screens share one signature, so a plain function pointer can run them all from the
    // table.
    vehicle (*screen)(text_stream::console&, vehicle);
    std::string output;
  };
  const screen_case cases[] = {
      {choose_size, cleared + banner + "====VEHICLE SIZE====\n" + banner + "\n" +
                        "1 Very Small (Jeeps, Dunebuggies, Bikes)\n"
                        "2 Small (Small APCs, Light Scout Tanks, Armoured Cars)\n"
                        "3 Medium (Main Battle Tanks, Medium Artillery)\n"
                        "4 Large (Heavy Tanks, Rocket Artillery)\n"
                        "5 Very Large (Land Battleships)\n"
                        "6 or more Super Heavy (Mobile Fortresses etc)" +
                        std::string(16, '\n') + "Enter Size of Vehicle: \n\n"},
      {choose_engine, cleared + banner + "===SELECT ENGINE====\n" + banner + "\n" +
                          "1. Chemicaly Fueled Engine\n"
                          "2. Hydromagnetic Turbine\n"
                          "3. Fusion Generation Plant" +
                          std::string(18, '\n') + "Selcet Number of Engine: "},
      {choose_mobility, cleared + banner + "==SELECT MOBILITY===\n" + banner + "\n" +
                            "1 Low-Mobility Wheeled\n"
                            "2 High-Mobility Wheeled\n"
                            "3 Slow Tracked\n"
                            "4 Fast Tracked\n"
                            "5 Slow GEV\n"
                            "6 Fast GEV\n"
                            "7 GRAV\n\n"
                            "8 Convetional Boat\n"
                            "9 Hydrofoil\n"
                            "10 RSW Air Cusion\n\n"
                            "11 VTOL\n"
                            "12 Areospace\n\n"
                            "13 Combat Walker\n"
                            "14 Transport Walker\n\n\n\n"
                            "Make Your Choice: "},
  };
  for (const screen_case& c : cases) {
    // 1 is a valid answer on each of these screens, so one number is enough; the answer itself is
    // not part of the expected output.
    test_console con("1");
    c.screen(con.io(), kDesign);
    EXPECT_EQ(con.output(), c.output);
  }
}
