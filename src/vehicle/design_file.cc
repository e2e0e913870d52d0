#include "text/text_stream.h"
#include "vehicle/vehicle.h"

namespace vehicle_package {

using text_stream::new_line;
using text_stream::put;

void save_vehicle(vehicle design) {
  const std::int32_t points = calculate_vehicle_cost(design);
  text_stream::text_file file = text_stream::create("VEHICLE.TXT");
  put(file, "====================");
  new_line(file);
  put(file, "===VEHICLE STATS====");
  new_line(file);
  put(file, "====================");
  new_line(file);
  put(file, "Size: ");
  put(file, design.size);
  new_line(file);
  put(file, "Armour: ");
  put(file, design.armour);
  new_line(file);
  put(file, "Engine: ");
  put(file, name_of(design.engine));
  new_line(file);
  put(file, "Mobility: ");
  put(file, name_of(design.mobility));
  new_line(file);
  new_line(file);
  put(file, "POINTS: ");
  put(file, points);
  text_stream::close(file);
}

}  // namespace vehicle_package
