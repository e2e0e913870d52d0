#include "text/text_stream.h"
#include "vehicle/stats_lines.h"
#include "vehicle/vehicle.h"

namespace vehicle_package {

void save_vehicle(vehicle design) {
  // Computed first: a design without a price must not cost the player an
  // earlier file.
  const std::int32_t points = calculate_vehicle_cost(design);
  text_stream::text_file file = text_stream::create("VEHICLE.TXT");
  write_stats_lines(file, design);
  text_stream::new_line(file);
  text_stream::put(file, "POINTS: ");
  text_stream::put(file, points);
  text_stream::close(file);
}

}  // namespace vehicle_package
