#include "text/screen.h"
#include "vehicle/vehicle.h"

namespace vehicle_package {

using text_stream::write_screen;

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
                    {"====================", 2},
                    {"1. Chemicaly Fueled Engine", 1},
                    {"2. Hydromagnetic Turbine", 1},
                    {"3. Fusion Generation Plant", 18},
                    {"Selcet Number of Engine: ", 0}});
  std::int32_t answer = text_stream::get(io);
  design.engine = answer >= 1 && answer <= engine_count ? static_cast<engine_type>(answer - 1)
                                                        : engine_type::CFE;
  return design;
}

vehicle choose_mobility(text_stream::console& io, vehicle design) {
  write_screen(io, {{"", 30},
                    {"====================", 1},
                    {"==SELECT MOBILITY===", 1},
                    {"====================", 2},
                    {"1 Low-Mobility Wheeled", 1},
                    {"2 High-Mobility Wheeled", 1},
                    {"3 Slow Tracked", 1},
                    {"4 Fast Tracked", 1},
                    {"5 Slow GEV", 1},
                    {"6 Fast GEV", 1},
                    {"7 GRAV", 2},
                    {"8 Convetional Boat", 1},
                    {"9 Hydrofoil", 1},
                    {"10 RSW Air Cusion", 2},
                    {"11 VTOL", 1},
                    {"12 Areospace", 2},
                    {"13 Combat Walker", 1},
                    {"14 Transport Walker", 4},
                    {"Make Your Choice: ", 0}});
  std::int32_t answer = text_stream::get(io);
  design.mobility = answer >= 1 && answer <= mobility_count ? static_cast<mobility_type>(answer - 1)
                                                            : mobility_type::LOW_MOBILITY_WHEELED;
  return design;
}

}  // namespace vehicle_package
