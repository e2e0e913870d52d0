// Each directory under cases/ is one run of the program:
//   input               standard input
//   stdout              the expected standard output, byte for byte
//   status              the expected exit status (0 when absent)
//   before.VEHICLE.TXT  a design file left by an earlier run (optional)
//   VEHICLE.TXT         the expected design file; when absent, the file must
//                       be as it was before the run (or still missing)
//   modes               "file" or "pipe" when the case holds for one kind of
//                       standard input only; otherwise both are run
//   platforms           the platforms whose reading the case shows, when not
//                       all: "posix" (LF ends a line, CR is a character) or
//                       "windows" (text mode: CR LF is LF, Ctrl-Z ends input)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

struct e2e_case {
  std::string name;
  stdin_mode mode;
};

// How the platform under test reads standard input: Windows in text mode,
// every other (Node.js included) as POSIX does.
std::string input_reading() {
  return platform_under_test() == "windows" ? "windows" : "posix";
}

std::vector<e2e_case> all_cases() {
  std::vector<e2e_case> cases;
  for (const auto& entry : fs::directory_iterator(VD_CASES_DIR)) {
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    const std::string platforms = read_file(entry.path() / "platforms");
    if (!platforms.empty() && platforms.find(input_reading()) == std::string::npos) continue;
    std::string modes = read_file(entry.path() / "modes");
    if (modes.empty() || modes.find("file") != std::string::npos)
      cases.push_back({name, stdin_mode::regular_file});
    if (modes.empty() || modes.find("pipe") != std::string::npos)
      cases.push_back({name, stdin_mode::pipe});
  }
  std::sort(cases.begin(), cases.end(), [](const e2e_case& a, const e2e_case& b) {
    return a.name != b.name ? a.name < b.name : a.mode < b.mode;
  });
  return cases;
}

void PrintTo(const e2e_case& c, std::ostream* os) {
  *os << c.name << (c.mode == stdin_mode::pipe ? " (pipe)" : " (file)");
}

class Session : public testing::TestWithParam<e2e_case> {};

TEST_P(Session, MatchesItsFixture) {
  const fs::path dir = fs::path(VD_CASES_DIR) / GetParam().name;
  temporary_directory work;
  const std::string design_file = work.file("VEHICLE.TXT");
  const bool had_file = exists(dir / "before.VEHICLE.TXT");
  if (had_file) write_file(design_file, read_file(dir / "before.VEHICLE.TXT"));

  run_options options;
  options.input = read_file(dir / "input");
  options.in = GetParam().mode;
  const run_result result = run_binary(program_path(), work.path(), options);

  const std::string status_text = read_file(dir / "status");
  const int expected_status = status_text.empty() ? 0 : std::stoi(status_text);
  EXPECT_EQ(result.status, expected_status);
  EXPECT_EQ(result.output, read_file(dir / "stdout"));
  EXPECT_EQ(result.errors, "");
  if (exists(dir / "VEHICLE.TXT")) {
    ASSERT_TRUE(exists(design_file));
    EXPECT_EQ(read_file(design_file), read_file(dir / "VEHICLE.TXT"));
  } else if (had_file) {
    EXPECT_EQ(read_file(design_file), read_file(dir / "before.VEHICLE.TXT"));
  } else {
    EXPECT_FALSE(exists(design_file));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Session, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<e2e_case>& info) {
                           return info.param.name +
                                  (info.param.mode == stdin_mode::pipe ? "_pipe" : "_file");
                         });

}  // namespace
