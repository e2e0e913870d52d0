// The program tests' main: every test starts on an empty in-memory platform,
// with no streams and no files.
#include <gtest/gtest.h>

#include "memory_platform.h"

namespace {

class empty_platform_per_test : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { memory_platform::reset(); }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new empty_platform_per_test);
  return RUN_ALL_TESTS();
}
