/*
 * Judges a design against two construction rules: armour against size, and power plant against
 * mobility. find_problems gathers the broken rules without any output, message_of gives each its
 * line, and check_vehicle prints those lines and takes the verdict from the same list, so the two
 * agree.
 */
#include <optional>

#include "text/text_stream.h"
#include "vehicle/kinds.h"
#include "vehicle/vehicle.h"

namespace vehicle_package {
namespace {

// The power-plant rule's problem for the design, if it breaks the rule.
std::optional<problem> power_plant_problem(const vehicle& design) noexcept {
  const std::optional<std::int32_t> largest = kind_of(design.engine).largest_size;
  // FGP has no largest size and leaves here, so with it even GRAV, whose rule is not_supported,
  // raises no problem.
  if (!largest) return std::nullopt;
  switch (kind_of(design.mobility).rule) {
    case plant_rule::no_limit:
      return std::nullopt;
    case plant_rule::plant_limit:
      if (design.size > *largest) return problem::POWER_PLANT_TOO_SMALL;
      return std::nullopt;
    case plant_rule::below_limit:
      // CFE, with largest size 3, drives SLOW_GEV at size 3 but FAST_GEV only up to 2.
      if (design.size > *largest - 1) return problem::POWER_PLANT_TOO_SMALL;
      return std::nullopt;
    case plant_rule::not_supported:
      return problem::POWER_PLANT_UNSUPPORTED;
  }
  return std::nullopt;
}

}  // namespace

problem_list find_problems(const vehicle& design) noexcept {
  problem_list found;
  // Equal values pass: size 3 carries armour 3, not 4.
  if (design.size < design.armour) found.items[found.count++] = problem::TOO_MUCH_ARMOUR;
  if (const auto broken = power_plant_problem(design)) found.items[found.count++] = *broken;
  return found;
}

std::string_view message_of(problem broken) noexcept {
  switch (broken) {
    case problem::TOO_MUCH_ARMOUR:
      return "To much armour on the Vehicle";
    case problem::POWER_PLANT_TOO_SMALL:
      return "Powerplant ain't big enough for your mobility";
    case problem::POWER_PLANT_UNSUPPORTED:
      return "Powerplant doesn't support this mobility";
  }
  return {};
}

vehicle check_vehicle(text_stream::console& io, vehicle design) {
  const problem_list found = find_problems(design);
  for (int i = 0; i < found.count; ++i) {
    text_stream::put(io, message_of(found.items[i]));
    text_stream::new_line(io);
  }
  design.legal = found.count == 0;
  return design;
}

}  // namespace vehicle_package
