#include "text/screen.h"
#include "vehicle/vehicle.h"

namespace vehicle_package {

using text_stream::new_line;
using text_stream::put;

vehicle vehicle_summary(text_stream::console& io, vehicle design) {
  text_stream::write_screen(io, {{"", 30},
                                 {"====================", 1},
                                 {"===VEHICLE STATS====", 1},
                                 {"====================", 1},
                                 {"Size: ", 0}});
  put(io, design.size);
  new_line(io);
  put(io, "Armour: ");
  put(io, design.armour);
  new_line(io);
  put(io, "Engine: ");
  put(io, name_of(design.engine));
  new_line(io);
  put(io, "Mobility: ");
  put(io, name_of(design.mobility));
  new_line(io);
  put(io, "Problems");
  new_line(io);
  design = check_vehicle(io, design);
  if (design.legal) {
    put(io, "NONE");
    new_line(io, 2);
  }
  put(io, "POINTS: ");
  put(io, calculate_vehicle_cost(design));
  new_line(io);
  new_line(io, 12);
  put(io, "Enter 99 to Continue: ");
  text_stream::get(io);
  return design;
}

}  // namespace vehicle_package
