#include "text/text_stream.h"
#include "vehicle/vehicle.h"

namespace vehicle_package {
namespace {

constexpr std::string_view kTooMuchArmour = "To much armour on the Vehicle";
constexpr std::string_view kTooSmall = "Powerplant ain't big enough for your mobility";
constexpr std::string_view kUnsupported = "Powerplant doesn't support this mobility";

// The power-plant rule's message for the design, or an empty text when the
// plant can drive its mobility at its size.
std::string_view power_plant_problem(const vehicle& design) noexcept {
  if (design.engine == engine_type::FGP) return {};
  const std::int32_t gev_limit = design.engine == engine_type::CFE ? 3 : 4;
  switch (design.mobility) {
    case mobility_type::SLOW_GEV:
    case mobility_type::RSW:
      return design.size > gev_limit ? kTooSmall : std::string_view{};
    case mobility_type::FAST_GEV:
      return design.size > gev_limit - 1 ? kTooSmall : std::string_view{};
    case mobility_type::GRAV:
    case mobility_type::VTOL:
    case mobility_type::AREOSPACE:
    case mobility_type::COMBAT_WALKER:
    case mobility_type::TRANSPORT_WALKER:
      return kUnsupported;
    default:
      return {};
  }
}

}  // namespace

vehicle check_vehicle(text_stream::console& io, vehicle design) {
  bool legal = true;
  if (design.size < design.armour) {
    text_stream::put(io, kTooMuchArmour);
    text_stream::new_line(io);
    legal = false;
  }
  std::string_view problem = power_plant_problem(design);
  if (!problem.empty()) {
    text_stream::put(io, problem);
    text_stream::new_line(io);
    legal = false;
  }
  design.legal = legal;
  return design;
}

}  // namespace vehicle_package
