// The web page's one file, VEHICLE.TXT, kept in the program's memory: the
// page's copy of the program saves there (page_files.cc) and the page reads
// the design back when the run has ended.
#pragma once

#include <string>

namespace page_files {

// What the run's saves left under the design file's name; null if none.
const std::string* saved() noexcept;

}  // namespace page_files
