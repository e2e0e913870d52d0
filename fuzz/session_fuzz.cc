// Arbitrary bytes as standard input to a whole run of the program. A run
// ends either with status 0 after saving a nine-line design file, or with
// status 1 and exactly one diagnostic, as the last line.
#include <cstdlib>
#include <string>
#include <string_view>

#include "memory_platform.h"
#include "shell/run.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  memory_platform::reset();
  const int in =
      memory_platform::add_input(std::string_view(reinterpret_cast<const char*>(data), size));
  const int out = memory_platform::add_output();
  const int status = shell::run(in, out);
  const std::string output = memory_platform::written(out);

  if (status == 0) {
    const auto design = memory_platform::file("VEHICLE.TXT");
    check(design.has_value());
    check(count(*design, "\n") == 9 && design->rfind("POINTS: ") != std::string::npos);
    check(output.size() >= 16 && output.compare(output.size() - 16, 16, "Choose Option: \n") == 0);
    check(count(output, "raised ") == 0);
  } else {
    check(status == 1);
    check(!memory_platform::file("VEHICLE.TXT").has_value());
    check(count(output, "raised ") == 1);
    const std::size_t line = output.rfind("\nraised ");
    check(line != std::string::npos && output.back() == '\n' &&
          output.find('\n', line + 1) == output.size() - 1);
  }
  return 0;
}
