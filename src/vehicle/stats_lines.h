// The lines that the summary screen and the design file share: the
// VEHICLE STATS banner and the four design values, each line ended.
#pragma once

#include "text/text_stream.h"
#include "vehicle/vehicle.h"

namespace vehicle_package {

// `Out` is text_stream::console or text_stream::text_file.
template <typename Out>
void write_stats_lines(Out& out, const vehicle& design) {
  using text_stream::new_line;
  using text_stream::put;
  put(out, "====================");
  new_line(out);
  put(out, "===VEHICLE STATS====");
  new_line(out);
  put(out, "====================");
  new_line(out);
  put(out, "Size: ");
  put(out, design.size);
  new_line(out);
  put(out, "Armour: ");
  put(out, design.armour);
  new_line(out);
  put(out, "Engine: ");
  put(out, name_of(design.engine));
  new_line(out);
  put(out, "Mobility: ");
  put(out, name_of(design.mobility));
  new_line(out);
}

}  // namespace vehicle_package
