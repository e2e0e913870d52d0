/*
 * Keeps the design as one local value that each operation receives and whose result replaces it,
 * so choices build up from one pass of the loop to the next. Option 0 with a legal design is the
 * only way to return. An exception goes straight through to the caller, and the design held here
 * is lost with it.
 */
#include "shell/generate.h"

#include "text/screen.h"
#include "vehicle/vehicle.h"

namespace shell {

using namespace vehicle_package;

namespace {

void draw_main_menu(text_stream::console& io) {
  text_stream::write_screen(io, {{"", 40},
                                 {"====================", 1},
                                 {"=====MAIN MENU======", 1},
                                 {"====================", 2},
                                 {"1 Vehicle Size", 1},
                                 {"2 Vehicle Armour", 1},
                                 {"3 Power Plant", 1},
                                 {"4 Propulsion", 2},
                                 {"5 Weapons", 1},
                                 {"6 Vehicle Systems", 2},
                                 {"8 Check Vehicle Legality", 1},
                                 {"9 Vehicle Summary", 1},
                                 {"0 Save Vehicle & Exit", 10},
                                 {"Choose Option: ", 0}});
}

}  // namespace

void generate(text_stream::console& io) {
  vehicle design = initialise_vehicle();
  for (;;) {
    draw_main_menu(io);
    const std::int32_t option = text_stream::get(io);
    switch (option) {
      case 0:
        // Checked afresh, since options 1 to 4 may have changed the design after an earlier check;
        // `legal` is then the verdict on the very value about to be saved.
        design = check_vehicle(io, design);
        if (design.legal) {
          save_vehicle(design);
          return;
        }
        text_stream::put(io, "Vehcile Not Saved: NOT A LEGAL VEHICLE.  See Summary");
        // The number read is dropped; the read only holds the message until there is input, before
        // the menu is drawn again.
        text_stream::get(io);
        break;
      case 1:
        design = choose_size(io, design);
        break;
      case 2:
        design = choose_armour(io, design);
        break;
      case 3:
        design = choose_engine(io, design);
        break;
      case 4:
        design = choose_mobility(io, design);
        break;
      case 8:
        design = check_vehicle(io, design);
        break;
      case 9:
        design = vehicle_summary(io, design);
        break;
      default:
        text_stream::put(io, "INVALID OPTION");
        text_stream::new_line(io);
        break;
    }
  }
}

}  // namespace shell
