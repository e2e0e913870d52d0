// The end-to-end tests; or, given --update-fixtures alone, the rewrite of the
// fixture set's expected results from what this machine's build of the
// program does with each case's input (the update-fixtures target). The diff
// it leaves is to be read before it is committed.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <string_view>

#include "fixture_case.h"

namespace {

int update_fixtures() {
  if (!launcher().empty() || platform_under_test() != "posix") {
    std::cerr << "--update-fixtures runs this machine's own build: unset VD_LAUNCHER and "
                 "VD_PLATFORM\n";
    return 2;
  }
  int written = 0;
  int failed = 0;
  for (const std::string& name : fixture_names()) {
    const fixture_case c = read_fixture(name);
    // One run of each case, from the first kind of standard input it holds
    // for. A case of Windows's text mode alone gets its input as text mode
    // delivers it, which is the same run.
    const std::string input = shows(c, "posix") ? c.input : in_text_mode(c.input);
    const fixture_run run = run_fixture(c, input, c.modes.front());
    if (run.status >= 125 || !run.errors.empty()) {
      std::cerr << name << ": the program did not run to its end (status " << run.status
                << ", standard error \"" << run.errors << "\"); the case is left as it was\n";
      ++failed;
      continue;
    }
    write_fixture(c, run);
    ++written;
  }
  std::cout << written << " cases written from " << program_path()
            << "; read `git diff tests/e2e/cases` before committing\n";
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--update-fixtures") continue;
    if (argc == 2) return update_fixtures();
    std::cerr << "--update-fixtures takes no other argument\n";
    return 2;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
