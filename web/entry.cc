// The page's way into the program: each run of the designer in the browser
// is one call, which returns the run's exit status.
#include "shell/run.h"

extern "C" int vd_run() {
  return shell::run(0, 1);
}
