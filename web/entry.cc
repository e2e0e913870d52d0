// The page's way into the program: each run of the designer in the browser
// is one call, which returns the run's exit status; the design file the run
// saved is then read back, for the page to offer as a download.
#include <cstdio>
#include <string>

#include "shell/run.h"

namespace {

std::string saved_design;

}  // namespace

extern "C" int vd_run() {
  return shell::run(0, 1);
}

// Reads VEHICLE.TXT into memory; its size, or -1 when the run saved none.
extern "C" int vd_saved_size() {
  saved_design.clear();
  std::FILE* file = std::fopen("VEHICLE.TXT", "rb");
  if (file == nullptr) return -1;
  char block[4096];
  std::size_t count = 0;
  while ((count = std::fread(block, 1, sizeof block, file)) > 0) saved_design.append(block, count);
  std::fclose(file);
  return static_cast<int>(saved_design.size());
}

// The bytes vd_saved_size read.
extern "C" const char* vd_saved_design() {
  return saved_design.data();
}
