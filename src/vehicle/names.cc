#include "vehicle/vehicle.h"

namespace vehicle_package {
namespace {

constexpr std::string_view kEngineNames[engine_count] = {"CFE", "HMT", "FGP"};

constexpr std::string_view kMobilityNames[mobility_count] = {"LOW_MOBILITY_WHEELED",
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

}  // namespace

std::string_view name_of(engine_type engine) noexcept {
  return kEngineNames[static_cast<int>(engine)];
}

std::string_view name_of(mobility_type mobility) noexcept {
  return kMobilityNames[static_cast<int>(mobility)];
}

vehicle initialise_vehicle(vehicle) noexcept {
  return vehicle{0, 0, engine_type::CFE, mobility_type::LOW_MOBILITY_WHEELED, true};
}

}  // namespace vehicle_package
