#include <optional>

#include "text/text_stream.h"
#include "vehicle/vehicle.h"

namespace vehicle_package {
namespace {

// The largest size at which a plant other than FGP can drive a ground-effect
// or rotor mobility; FGP drives everything at any size.
std::int32_t largest_gev_size(engine_type engine) noexcept {
  return engine == engine_type::CFE ? 3 : 4;
}

// The power-plant rule's problem for the design, if it breaks the rule.
std::optional<problem> power_plant_problem(const vehicle& design) noexcept {
  if (design.engine == engine_type::FGP) return std::nullopt;
  const std::int32_t limit = largest_gev_size(design.engine);
  switch (design.mobility) {
    case mobility_type::SLOW_GEV:
    case mobility_type::RSW:
      if (design.size > limit) return problem::POWER_PLANT_TOO_SMALL;
      return std::nullopt;
    case mobility_type::FAST_GEV:
      if (design.size > limit - 1) return problem::POWER_PLANT_TOO_SMALL;
      return std::nullopt;
    case mobility_type::GRAV:
    case mobility_type::VTOL:
    case mobility_type::AREOSPACE:
    case mobility_type::COMBAT_WALKER:
    case mobility_type::TRANSPORT_WALKER:
      return problem::POWER_PLANT_UNSUPPORTED;
    default:
      return std::nullopt;
  }
}

}  // namespace

problem_list find_problems(const vehicle& design) noexcept {
  problem_list found;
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
