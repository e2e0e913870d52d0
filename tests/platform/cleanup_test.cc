// A fault of the program itself while a save's file is armed for cleanup:
// the file is taken away and the process still ends as the fault ends it.
#ifndef _WIN32
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "files.h"
#include "platform/posix_save.h"

namespace {

constexpr int kNotOurs = 77;  // the child's status where another handles the fault

struct real_fault {
  const char* name;
  int signal_number;
};

void PrintTo(const real_fault& f, std::ostream* out) {
  *out << f.name;
}

// Reads a page that faults: one open to nothing (SIGSEGV), or one of a
// mapped file past its end (SIGBUS).
void fault(int signal_number, const std::string& empty_file) {
  void* page = MAP_FAILED;
  if (signal_number == SIGSEGV) {
    page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  } else {
    const int fd = ::open(empty_file.c_str(), O_RDONLY);
    page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  }
  if (page == MAP_FAILED) ::_exit(2);
  static_cast<void>(*static_cast<volatile char*>(page));
}

class CleanupAfterAFault : public testing::TestWithParam<real_fault> {};

TEST_P(CleanupAfterAFault, EndsTheProcessAsTheFaultEndsIt) {
  const real_fault& f = GetParam();
  temporary_directory work;
  write_file(work.file("armed"), "");
  write_file(work.file("empty"), "");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    struct sigaction before {};
    if (::sigaction(f.signal_number, nullptr, &before) != 0 || before.sa_handler != SIG_DFL)
      ::_exit(kNotOurs);
    const int directory = ::open(work.path().c_str(), O_RDONLY | O_DIRECTORY);
    struct stat info {};
    if (directory < 0 || ::fstatat(directory, "armed", &info, 0) != 0) ::_exit(2);
    platform::hold_ending_signals();
    platform::arm_cleanup(0, directory, "armed", info.st_dev, info.st_ino);
    platform::release_ending_signals();
    ::alarm(10);  // a handler that went back to the fault would meet it again and again
    fault(f.signal_number, work.file("empty"));
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNotOurs)
    GTEST_SKIP() << "another handler (a sanitizer's) has the fault";
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), f.signal_number);
  EXPECT_FALSE(exists(work.file("armed")));
}

INSTANTIATE_TEST_SUITE_P(Faults, CleanupAfterAFault,
                         testing::Values(real_fault{"Sigsegv", SIGSEGV},
                                         real_fault{"Sigbus", SIGBUS}),
                         [](const testing::TestParamInfo<real_fault>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
#endif
