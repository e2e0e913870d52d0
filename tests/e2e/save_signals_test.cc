// Every signal whose default action ends a process, sent to a run at one of
// three moments of its save, leaves what SIGTERM leaves there: the whole
// design, or no file for a name that had none, and no other file. A signal
// that the program ignores (so that a write fails instead) leaves the save
// to go on. SIGKILL, which nothing holds, leaves there what the manual page
// says it can. strace sends each signal as `kill` does, at a call of the
// save: the call is made, then the signal comes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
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
  const char* calls;  // at the first of which the signal is sent
  // What SIGKILL, which nothing holds, leaves there instead, as the manual
  // page says. strace ends the process with it before the call it is sent
  // at, so it is sent at the call after the moment.
  const char* kill_calls;
  std::string (*killed_content)();  // the design file's, or nullptr for no file
  bool earlier;                     // the name has an earlier file
  bool other_name;                  // which has a second name
  bool on_the_file;                 // only calls on the design file count
  bool design_left;  // SIGTERM leaves the whole design at the name (otherwise no file)
  // What SIGKILL leaves in a file of the save's own under a name of its
  // own, or nullptr for no such file.
  std::string (*left_beside)();
};

std::string new_design() {
  return read_file(std::string(VD_CASES_DIR) + "/save_default_at_once/VEHICLE.TXT");
}

// Longer than the design, so that a write in place cut short shows.
std::string earlier_content() {
  return std::string(400, 'x');
}

const moment kMoments[] = {
    // Row 9, in place: the signal waits until the design is written whole
    // and flushed, so no mix of it and the earlier file is left; SIGKILL
    // just before the file is cut to the design's length leaves the earlier
    // content, and its copy, flushed, beside it.
    {"AtTheWriteInPlace", "pwrite64", "ftruncate", earlier_content, /*earlier=*/true,
     /*other_name=*/true, /*on_the_file=*/false, /*design_left=*/true, earlier_content},
    // Row 8, replaced: the new file is given a name and renamed over the
    // earlier file with the signal waiting, so no named new file is left;
    // SIGKILL between the two leaves it. Where the file system makes no
    // unnamed file, the new file has its name from its making, and the first
    // of these calls is the rename.
    {"AtTheLink", "linkat,renameat,renameat2", "rename,renameat,renameat2", earlier_content,
     /*earlier=*/true, /*other_name=*/false, /*on_the_file=*/false, /*design_left=*/true,
     new_design},
    // Row 4, made: the name had no file, and gets none until the new file,
    // whole and flushed, is linked to it; signalled at that flush, and killed
    // just before the link, the name is left with nothing.
    {"AtTheNewNamesFlush", "fsync", "linkat", nullptr, /*earlier=*/false,
     /*other_name=*/false, /*on_the_file=*/false, /*design_left=*/false, nullptr},
};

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

// Why the rows cannot run here, or "".
std::string why_not_traced() {
  if (platform_under_test() != "posix") return "POSIX signals";
  const char* launcher = std::getenv("VD_LAUNCHER");
  if ((launcher != nullptr && *launcher != '\0') ||
      std::system("command -v strace >/dev/null") != 0)
    return "needs strace, on this machine's own build";
  if (VD_SANITIZED) return "the sanitizers' leak check cannot run under strace";
  return "";
}

// A directory set up for the moment `at`, and the names it holds besides the
// design file.
struct scene {
  temporary_directory work;
  std::string file = work.file("VEHICLE.TXT");
  std::set<std::string> names;

  explicit scene(const moment& at) {
    if (at.earlier) write_file(file, earlier_content());
    if (at.other_name) {
      EXPECT_EQ(::link(file.c_str(), work.file("other.txt").c_str()), 0);
      names.insert("other.txt");
    }
  }
  // Saves the default design, with signal `number` sent at the moment `at`.
  run_result save(const moment& at, int number) const {
    run_options options = answers("0\n");
    options.wrapper = {"strace", "-o", "/dev/null"};
    if (at.on_the_file) options.wrapper.insert(options.wrapper.end(), {"-P", file});
    options.wrapper.insert(
        options.wrapper.end(),
        {"-e", std::string("inject=") + (number == SIGKILL ? at.kill_calls : at.calls) +
                   ":signal=" + std::to_string(number) + ":when=1"});
    return run_binary(program_path(), work.path(), options);
  }
};

using row = std::tuple<ending_signal, moment>;

class SaveSignals : public testing::TestWithParam<row> {};

TEST_P(SaveSignals, LeaveWhatSigtermLeaves) {
  const auto& [signal, at] = GetParam();
  std::string why_not = why_not_traced();
  if (why_not.empty() && !signal.ignored) why_not = why_not_sent(signal.number);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  scene s(at);
  const run_result r = s.save(at, signal.number);
  EXPECT_EQ(r.status, signal.ignored ? 0 : 128 + signal.number) << r.errors;
  std::set<std::string> names = s.names;
  if (signal.ignored || at.design_left) {
    EXPECT_EQ(read_file(s.file), new_design());
    names.insert("VEHICLE.TXT");
  }
  EXPECT_EQ(names_in(s.work.path()), names);
}

INSTANTIATE_TEST_SUITE_P(Signals, SaveSignals,
                         testing::Combine(testing::ValuesIn(ending_signals()),
                                          testing::ValuesIn(kMoments)),
                         [](const testing::TestParamInfo<row>& info) {
                           return std::get<0>(info.param).name + std::get<1>(info.param).name;
                         });

class SaveKilled : public testing::TestWithParam<moment> {};

TEST_P(SaveKilled, LeavesWhatTheManualSays) {
  const moment& at = GetParam();
  const std::string why_not = why_not_traced();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  scene s(at);
  const run_result r = s.save(at, SIGKILL);
  EXPECT_EQ(r.status, 128 + SIGKILL);
  EXPECT_EQ(exists(s.file), at.killed_content != nullptr);
  if (at.killed_content != nullptr) {
    EXPECT_EQ(read_file(s.file), at.killed_content());
  }
  std::set<std::string> others = names_in(s.work.path());
  others.erase("VEHICLE.TXT");
  for (const std::string& name : s.names) EXPECT_EQ(others.erase(name), 1u) << name;
  ASSERT_EQ(others.size(), at.left_beside != nullptr ? 1u : 0u);
  for (const std::string& name : others) {
    EXPECT_EQ(name.rfind(".VEHICLE.TXT.", 0), 0u) << name;
    EXPECT_EQ(read_file(s.work.file(name)), at.left_beside());
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, SaveKilled, testing::ValuesIn(kMoments),
                         [](const testing::TestParamInfo<moment>& info) {
                           return std::string(info.param.name);
                         });

// SIGKILL at each system call of a save in turn, from the save's first look
// at its directory to the program's end. A save to a new name leaves no file
// there or the whole design, readable by its owner; a write in place leaves
// the earlier design or the new one whole at the name, or the earlier one
// whole in the copy beside it. Either way a later save by the same plain user
// succeeds.
struct kill_scene {
  const char* name;
  bool in_place;  // an earlier file with a second name, so written in place
  bool dangling;  // the name a link to "nothere", which has no file
};

const kill_scene kKillScenes[] = {{"ANewName", false, false},
                                  {"AWriteInPlace", true, false},
                                  {"ALinkThatLeadsNowhere", false, true}};

void PrintTo(const kill_scene& k, std::ostream* out) {
  *out << k.name;
}

constexpr long kPlainUser = 1234;

// A directory of the user's own that the save runs in, as that user when
// the tests run as root.
struct own_directory {
  temporary_directory work;
  std::string place = work.file("home");
  run_options options = answers("0\n");

  explicit own_directory(const kill_scene& k) {
    EXPECT_EQ(::mkdir(place.c_str(), 0755), 0);
    if (k.in_place) {
      write_file(file(), earlier_content());
      EXPECT_EQ(::link(file().c_str(), (place + "/other.txt").c_str()), 0);
    }
    if (k.dangling) {
      EXPECT_EQ(::symlink("nothere", file().c_str()), 0);
    }
    if (!running_as_root()) return;
    for (const std::string& path : {place, file(), place + "/other.txt"})
      ::lchown(path.c_str(), kPlainUser, kPlainUser);
    options.uid = options.gid = kPlainUser;
  }
  std::string file() const { return place + "/VEHICLE.TXT"; }
  // Where the design goes.
  std::string target(const kill_scene& k) const { return k.dangling ? place + "/nothere" : file(); }
  run_result run(std::vector<std::string> wrapper = {}) const {
    run_options o = options;
    o.wrapper = std::move(wrapper);
    return run_binary(program_path(), place, o);
  }
};

// Each call of the save, as strace names it, with how many calls of that
// name the run has made up to it (its own included).
std::vector<std::pair<std::string, int>> calls_of_the_save(const kill_scene& k) {
  const own_directory d(k);
  const std::string trace = d.work.file("trace");
  const run_result r = d.run({"strace", "-o", trace});
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<std::pair<std::string, int>> calls;
  std::map<std::string, int> counts;
  bool in_save = false;
  const std::string text = read_file(trace);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos || line.compare(0, 3, "+++") == 0) continue;
    const std::string call = line.substr(0, paren);
    const int count = ++counts[call];
    in_save = in_save || line.rfind("openat(AT_FDCWD, \".\",", 0) == 0;
    if (in_save) calls.emplace_back(call, count);
  }
  EXPECT_GT(calls.size(), 5u) << text;
  return calls;
}

// Whether `name` of the directory holds the whole earlier design.
bool holds_earlier(const own_directory& d, const std::string& name) {
  return name.rfind(".VEHICLE.TXT.", 0) == 0 &&
         read_file(d.place + "/" + name) == earlier_content();
}

class SaveKilledAtEveryCall : public testing::TestWithParam<kill_scene> {};

TEST_P(SaveKilledAtEveryCall, LeavesOneWholeDesignAndAnotherSaveSucceeds) {
  const kill_scene& k = GetParam();
  const std::string why_not = why_not_traced();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  for (const auto& [call, count] : calls_of_the_save(k)) {
    SCOPED_TRACE(call + " " + std::to_string(count));
    const own_directory d(k);
    const run_result killed =
        d.run({"strace", "-o", "/dev/null", "-e",
               "inject=" + call + ":signal=KILL:when=" + std::to_string(count)});
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.output;
    std::set<std::string> names = names_in(d.place);
    const std::string content = exists(d.target(k)) ? read_file(d.target(k)) : "";
    if (!k.in_place) {
      if (exists(d.target(k))) {
        EXPECT_EQ(content, new_design());
        struct stat info {};
        EXPECT_EQ(::stat(d.target(k).c_str(), &info), 0);
        EXPECT_NE(info.st_mode & S_IRUSR, 0u);
        EXPECT_EQ(info.st_uid, running_as_root() ? kPlainUser : ::geteuid());
      }
    } else if (content != earlier_content() && content != new_design()) {
      bool kept = false;
      for (const std::string& name : names) kept = kept || holds_earlier(d, name);
      EXPECT_TRUE(kept) << "the name holds " << content.size() << " bytes, and no copy is whole";
    }
    for (const char* name : {"VEHICLE.TXT", "other.txt", "nothere"}) names.erase(name);
    for (const std::string& name : names) EXPECT_EQ(name.rfind(".VEHICLE.TXT.", 0), 0u) << name;
    const run_result again = d.run();
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(read_file(d.target(k)), new_design());
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, SaveKilledAtEveryCall, testing::ValuesIn(kKillScenes),
                         [](const testing::TestParamInfo<kill_scene>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
