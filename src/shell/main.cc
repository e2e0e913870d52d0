// vehicle-designer: design one combat vehicle from numbered menus and save it
// to VEHICLE.TXT. Arguments are ignored.
#include <unistd.h>

#include "shell/generate.h"

int main() {
  return shell::run(STDIN_FILENO, STDOUT_FILENO);
}
