// The design of one vehicle and every operation on it. Each operation takes
// the design by value and returns the changed copy; none keeps state.
#pragma once

#include <cstdint>
#include <string_view>

namespace text_stream {
struct console;
}

namespace vehicle_package {

// The literals keep their historical spellings (AREOSPACE): saved files and
// the scripts that read them use these names.

enum class engine_type : std::uint8_t { CFE, HMT, FGP };

enum class mobility_type : std::uint8_t {
  LOW_MOBILITY_WHEELED,
  HIGH_MOBILITY_WHEELED,
  SLOW_TRACKED,
  FAST_TRACKED,
  SLOW_GEV,
  FAST_GEV,
  GRAV,
  CONVENTIONAL_BOAT,
  HYDROFOIL,
  RSW,
  VTOL,
  AREOSPACE,
  COMBAT_WALKER,
  TRANSPORT_WALKER,
};

constexpr int engine_count = 3;
constexpr int mobility_count = 14;

struct vehicle {
  std::int32_t size;
  std::int32_t armour;
  engine_type engine;
  mobility_type mobility;
  bool legal;  // verdict of the last check_vehicle
};

// The upper-case name of each literal, as the summary and the file show it.
std::string_view name_of(engine_type engine) noexcept;
std::string_view name_of(mobility_type mobility) noexcept;

// The starting design: size 0, armour 0, CFE, LOW_MOBILITY_WHEELED, legal.
vehicle initialise_vehicle(vehicle ignored = {}) noexcept;

// The choice screens: each draws its screen, reads one answer and sets one
// field. Size and armour store any answer; an engine or mobility answer
// outside its list selects the first literal.
vehicle choose_size(text_stream::console& io, vehicle design);
vehicle choose_armour(text_stream::console& io, vehicle design);
vehicle choose_engine(text_stream::console& io, vehicle design);
vehicle choose_mobility(text_stream::console& io, vehicle design);

// The construction rules a design can break, in the order they are checked.
enum class problem : std::uint8_t {
  TOO_MUCH_ARMOUR,          // less size than armour
  POWER_PLANT_TOO_SMALL,    // the plant drives this mobility only at smaller sizes
  POWER_PLANT_UNSUPPORTED,  // the plant cannot drive this mobility at all
};

// The rules one design breaks: at most the armour rule and one power-plant
// rule, in that order.
struct problem_list {
  int count = 0;
  problem items[2] = {};
};

problem_list find_problems(const vehicle& design) noexcept;

// The line the check writes for a problem.
std::string_view message_of(problem broken) noexcept;

// Writes a line for each construction rule the design breaks and returns it
// with `legal` set: true when it breaks none.
vehicle check_vehicle(text_stream::console& io, vehicle design);

// The points value of the design. CONSTRAINT_ERROR when five times the size,
// or the points, do not fit in 32 bits.
std::int32_t calculate_vehicle_cost(vehicle design);

// Shows the design, its problems and its points, then waits for one answer.
// Returns the design with `legal` as the check set it.
vehicle vehicle_summary(text_stream::console& io, vehicle design);

// Writes the design to "VEHICLE.TXT" in the current directory, replacing any
// earlier file. The points are computed before the file is touched, so a
// design whose points cannot be computed leaves an earlier file as it was.
void save_vehicle(vehicle design);

}  // namespace vehicle_package
