// vehicle-designer: design one combat vehicle from numbered menus and save it
// to VEHICLE.TXT. Arguments are ignored.
#include "shell/run.h"

int main() {
  return shell::run(0, 1);
}
