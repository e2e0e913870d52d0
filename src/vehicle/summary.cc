/*
 * Draws the summary screen from top to bottom, then waits for an answer.
 */
#include "text/text_stream.h"
#include "vehicle/stats_lines.h"
#include "vehicle/vehicle.h"

namespace vehicle_package {

using text_stream::new_line;
using text_stream::put;

vehicle vehicle_summary(text_stream::console& io, vehicle design) {
  new_line(io, 30);
  write_stats_lines(io, design);
  put(io, "Problems");
  new_line(io);
  // Prints the problem lines itself, so it must follow the heading and come before the test of
  // `legal`.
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
