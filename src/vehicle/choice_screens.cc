// The four choice screens. The engine and mobility screens list the rows of
// vehicle/kinds.h, one menu line each, and an answer selects the row it
// numbers.
#include <iterator>

#include "text/screen.h"
#include "vehicle/kinds.h"
#include "vehicle/vehicle.h"

namespace vehicle_package {
namespace {

// The blank lines between each list and its screen's prompt.
constexpr int kBlankLinesBeforeEnginePrompt = 17;
// This comes on top of the last row's own terminator and its blank_lines_after, so a last row
// asking for none of its own is followed by 1 + 0 + 3 = 4 terminators.
constexpr int kBlankLinesBeforeMobilityPrompt = 3;

}  // namespace

using text_stream::new_line;
using text_stream::put;
using text_stream::write_screen;

// The design comes in by value and goes back with one field changed, as on all four screens, so
// when get throws the caller's design is still as it was.
vehicle choose_size(text_stream::console& io, vehicle design) {
  write_screen(io, {{"", 30},
                    {"====================", 1},
                    {"====VEHICLE SIZE====", 1},
                    {"====================", 2},
                    {"1 Very Small (Jeeps, Dunebuggies, Bikes)", 1},
                    {"2 Small (Small APCs, Light Scout Tanks, Armoured Cars)", 1},
                    {"3 Medium (Main Battle Tanks, Medium Artillery)", 1},
                    {"4 Large (Heavy Tanks, Rocket Artillery)", 1},
                    {"5 Very Large (Land Battleships)", 1},
                    {"6 or more Super Heavy (Mobile Fortresses etc)", 16},
                    {"Enter Size of Vehicle: ", 0}});
  // Any 32-bit integer is kept as typed, so 6 and above reach the design unchanged.
  design.size = text_stream::get(io);
  text_stream::new_line(io, 2);
  return design;
}

vehicle choose_armour(text_stream::console& io, vehicle design) {
  text_stream::put(io, "Enter Amount of Vehicle Armour: ");
  design.armour = text_stream::get(io);
  text_stream::new_line(io, 2);
  return design;
}

vehicle choose_engine(text_stream::console& io, vehicle design) {
  write_screen(io, {{"", 30},
                    {"====================", 1},
                    {"===SELECT ENGINE====", 1},
                    {"====================", 2}});
  for (std::size_t i = 0; i < std::size(engine_kinds); ++i) {
    const bool last = i + 1 == std::size(engine_kinds);
    put(io, engine_kinds[i].menu_line);
    // The last row ends with 1 + 17 = 18 terminators, the others with one.
    new_line(io, 1 + (last ? kBlankLinesBeforeEnginePrompt : 0));
  }
  put(io, "Selcet Number of Engine: ");
  const std::int32_t answer = text_stream::get(io);
  // Menu numbers start at 1 and rows at 0, so answer 2 takes engine_kinds[1]. The range is tested
  // before the index is formed; zero, a negative number or one above engine_count takes the first
  // row instead of asking again.
  design.engine = answer >= 1 && answer <= engine_count ? engine_kinds[answer - 1].literal
                                                        : engine_kinds[0].literal;
  return design;
}

vehicle choose_mobility(text_stream::console& io, vehicle design) {
  write_screen(io, {{"", 30},
                    {"====================", 1},
                    {"==SELECT MOBILITY===", 1},
                    {"====================", 2}});
  for (std::size_t i = 0; i < std::size(mobility_kinds); ++i) {
    const bool last = i + 1 == std::size(mobility_kinds);
    put(io, mobility_kinds[i].menu_line);
    // Unlike the engine list, a row here can ask for blank lines of its own, which divide the list
    // into groups.
    new_line(
        io, 1 + mobility_kinds[i].blank_lines_after + (last ? kBlankLinesBeforeMobilityPrompt : 0));
  }
  put(io, "Make Your Choice: ");
  const std::int32_t answer = text_stream::get(io);
  // As with engines, an answer outside 1 to mobility_count falls back to the first row.
  design.mobility = answer >= 1 && answer <= mobility_count ? mobility_kinds[answer - 1].literal
                                                            : mobility_kinds[0].literal;
  return design;
}

}  // namespace vehicle_package
