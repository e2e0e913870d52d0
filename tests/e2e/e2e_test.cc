// Every case of the fixture set (fixture_case.h) that holds for the platform
// under test's reading, run from each kind of standard input it holds for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_case.h"

namespace {

struct e2e_case {
  std::string name;
  stdin_mode mode;
};

std::vector<e2e_case> all_cases() {
  std::vector<e2e_case> cases;
  for (const std::string& name : fixture_names()) {
    const fixture_case c = read_fixture(name);
    if (!shows(c, input_reading())) continue;
    for (stdin_mode mode : c.modes) cases.push_back({name, mode});
  }
  return cases;
}

void PrintTo(const e2e_case& c, std::ostream* os) {
  *os << c.name << (c.mode == stdin_mode::pipe ? " (pipe)" : " (file)");
}

class Session : public testing::TestWithParam<e2e_case> {};

TEST_P(Session, MatchesItsFixture) {
  const fixture_case c = read_fixture(GetParam().name);
  const fixture_run run = run_fixture(c, c.input, GetParam().mode);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.output, c.output);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.design, expected_design(c));
}

INSTANTIATE_TEST_SUITE_P(Cases, Session, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<e2e_case>& info) {
                           return info.param.name +
                                  (info.param.mode == stdin_mode::pipe ? "_pipe" : "_file");
                         });

}  // namespace
