/*
 * Looks up names in the kinds.h rows, using the literal's value as index, and builds the starting
 * design from constants.
 */
#include "vehicle/kinds.h"
#include "vehicle/vehicle.h"

namespace vehicle_package {

std::string_view name_of(engine_type engine) noexcept {
  return kind_of(engine).name;
}

std::string_view name_of(mobility_type mobility) noexcept {
  return kind_of(mobility).name;
}

vehicle initialise_vehicle(vehicle) noexcept {
  return vehicle{0, 0, engine_type::CFE, mobility_type::LOW_MOBILITY_WHEELED, true};
}

}  // namespace vehicle_package
