// The page's way into the program: each run of the designer in the browser
// is one call, which returns the run's exit status; the design file the run
// saved is then read back, for the page to offer as a download.
#include <string>

#include "platform/page_files.h"
#include "shell/run.h"

extern "C" int vd_run() {
  return shell::run(0, 1);
}

// The size of the VEHICLE.TXT the run saved, or -1 when it saved none.
extern "C" int vd_saved_size() {
  const std::string* saved = page_files::saved();
  return saved == nullptr ? -1 : static_cast<int>(saved->size());
}

// Its bytes.
extern "C" const char* vd_saved_design() {
  const std::string* saved = page_files::saved();
  return saved == nullptr ? nullptr : saved->data();
}
