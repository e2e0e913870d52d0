// Every signal whose default action ends a process, sent to a run at one of
// three moments of its save, leaves what SIGTERM leaves there: the earlier
// file, or the whole design, or no file for a name that had none, and no
// other file. A signal that the program ignores (so that a write fails
// instead) leaves the save to go on. strace sends each signal as `kill`
// does, at a call of the save: the call is made, then the signal comes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "run_binary.h"

namespace {

struct ending_signal {
  std::string name;  // as a row's name begins
  int number;
  bool ignored = false;  // by the program from its start
};

std::vector<ending_signal> ending_signals() {
  std::vector<ending_signal> all = {
      {"Sighup", SIGHUP},         {"Sigint", SIGINT},       {"Sigquit", SIGQUIT},
      {"Sigill", SIGILL},         {"Sigtrap", SIGTRAP},     {"Sigabrt", SIGABRT},
      {"Sigbus", SIGBUS},         {"Sigfpe", SIGFPE},       {"Sigsegv", SIGSEGV},
      {"Sigusr1", SIGUSR1},       {"Sigusr2", SIGUSR2},     {"Sigpipe", SIGPIPE, true},
      {"Sigalrm", SIGALRM},       {"Sigterm", SIGTERM},     {"Sigxcpu", SIGXCPU},
      {"Sigxfsz", SIGXFSZ, true}, {"Sigvtalrm", SIGVTALRM}, {"Sigprof", SIGPROF},
      {"Sigsys", SIGSYS},
#ifdef SIGPOLL
      {"Sigpoll", SIGPOLL},
#endif
#ifdef SIGPWR
      {"Sigpwr", SIGPWR},
#endif
#ifdef SIGSTKFLT
      {"Sigstkflt", SIGSTKFLT},
#endif
  };
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
    const int above = number - SIGRTMIN;
    all.push_back({"Sigrtmin" + (above == 0 ? "" : "Plus" + std::to_string(above)), number});
  }
  return all;
}

// A moment of a save, and what SIGTERM leaves there.
struct moment {
  const char* name;   // as a row's name ends
  bool earlier;       // the name has an earlier file
  bool other_name;    // which has a second name
  const char* calls;  // at the first of which the signal is sent
  bool on_the_file;   // only calls on the design file count
  bool design_left;   // SIGTERM leaves the whole design at the name (otherwise no file)
};

const moment kMoments[] = {
    // Row 9, in place: the signal waits until the design is written whole
    // and flushed, and no mix of it and the earlier file's tail is left.
    {"AtTheWriteInPlace", true, true, "pwrite64", false, true},
    // Row 8, replaced: the new file is given a name and renamed over the
    // earlier file with the signal waiting, so no named new file is left.
    // Where the file system makes no unnamed file, the first of these calls
    // is the rename.
    {"AtTheLink", true, false, "linkat,renameat,renameat2", false, true},
    // Row 4, made: the name had no file, and the open made an empty one,
    // which is taken away again.
    {"AfterTheOpenMadeTheFile", false, false, "fstat,newfstatat,fstat64,statx", true, false},
};

std::string new_design() {
  return read_file(std::string(VD_CASES_DIR) + "/save_default_at_once/VEHICLE.TXT");
}

// Longer than the design, so that a write in place cut short shows.
std::string earlier_content() {
  return std::string(400, 'x');
}

// Why this process cannot have the program meet `number` as it would
// otherwise, or "": a signal ignored or held here is so in the program too.
std::string why_not_sent(int number) {
  struct sigaction action {};
  sigset_t held;
  sigemptyset(&held);
  if (::sigaction(number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
    return "this test run ignores the signal";
  if (::sigprocmask(SIG_BLOCK, nullptr, &held) != 0 || sigismember(&held, number) == 1)
    return "this test run holds the signal";
  return "";
}

void PrintTo(const ending_signal& s, std::ostream* out) {
  *out << s.name;
}

void PrintTo(const moment& m, std::ostream* out) {
  *out << m.name;
}

using row = std::tuple<ending_signal, moment>;

class SaveSignals : public testing::TestWithParam<row> {};

TEST_P(SaveSignals, LeaveWhatSigtermLeaves) {
  const auto& [signal, at] = GetParam();
  if (platform_under_test() != "posix") GTEST_SKIP() << "POSIX signals";
  const char* launcher = std::getenv("VD_LAUNCHER");
  if ((launcher != nullptr && *launcher != '\0') ||
      std::system("command -v strace >/dev/null") != 0)
    GTEST_SKIP() << "needs strace, on this machine's own build";
  if (VD_SANITIZED) GTEST_SKIP() << "the sanitizers' leak check cannot run under strace";
  const std::string why_not = signal.ignored ? "" : why_not_sent(signal.number);
  if (!why_not.empty()) GTEST_SKIP() << why_not;

  temporary_directory work;
  const std::string file = work.file("VEHICLE.TXT");
  std::set<std::string> names;
  if (at.earlier) write_file(file, earlier_content());
  if (at.other_name) {
    ASSERT_EQ(::link(file.c_str(), work.file("other.txt").c_str()), 0);
    names.insert("other.txt");
  }
  run_options options = answers("0\n");
  options.wrapper = {"strace", "-o", "/dev/null"};
  if (at.on_the_file) options.wrapper.insert(options.wrapper.end(), {"-P", file});
  options.wrapper.insert(options.wrapper.end(),
                         {"-e", std::string("inject=") + at.calls +
                                    ":signal=" + std::to_string(signal.number) + ":when=1"});
  const run_result r = run_binary(program_path(), work.path(), options);

  const bool design_left = signal.ignored || at.design_left;
  EXPECT_EQ(r.status, signal.ignored ? 0 : 128 + signal.number) << r.errors;
  if (design_left) {
    EXPECT_EQ(read_file(file), new_design());
    names.insert("VEHICLE.TXT");
  }
  EXPECT_EQ(names_in(work.path()), names);
}

INSTANTIATE_TEST_SUITE_P(Signals, SaveSignals,
                         testing::Combine(testing::ValuesIn(ending_signals()),
                                          testing::ValuesIn(kMoments)),
                         [](const testing::TestParamInfo<row>& info) {
                           return std::get<0>(info.param).name + std::get<1>(info.param).name;
                         });

}  // namespace
