// The program on a real terminal: each answer is typed only once its prompt
// has been seen, which shows that no output is held back.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "run_binary.h"

namespace {

class terminal_session {
 public:
  explicit terminal_session(const std::string& directory) {
    child_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (child_ == 0) {
      if (::chdir(directory.c_str()) != 0) ::_exit(125);
      std::vector<std::string> words = launcher();
      words.push_back(program_path());
      std::vector<char*> argv;
      argv.reserve(words.size() + 1);
      for (std::string& word : words) argv.push_back(&word[0]);
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~terminal_session() {
    if (master_ >= 0) ::close(master_);
    if (child_ > 0 && !reaped_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
  }

  bool started() const { return child_ > 0 && master_ >= 0; }

  // Reads until `text` appears after what earlier waits consumed. Gives up
  // when the program stops writing for a long while, so a hang fails the
  // test instead of stalling the suite.
  bool wait_for(const std::string& text) {
    for (;;) {
      std::size_t found = screen_.find(text, seen_);
      if (found != std::string::npos) {
        seen_ = found + text.size();
        return true;
      }
      if (!read_some()) return false;
    }
  }

  void type(const std::string& keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  int wait_for_exit() {
    while (read_some()) {
    }
    int status = 0;
    ::waitpid(child_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  const std::string& screen() const { return screen_; }

 private:
  bool read_some() {
    struct pollfd p = {master_, POLLIN, 0};
    int ready = ::poll(&p, 1, 20000);
    if (ready <= 0) return false;
    char block[4096];
    ssize_t n = ::read(master_, block, sizeof block);
    if (n <= 0) return false;  // EIO once the program has ended
    screen_.append(block, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t child_ = -1;
  bool reaped_ = false;
  std::string screen_;
  std::size_t seen_ = 0;
};

// Wine puts a console of its own between a pseudo-terminal and a Windows
// program, which draws the screen in its own way rather than passing the
// program's bytes through.
constexpr const char* kNoTerminalUnderWine =
    "Wine's console stands between the pseudo-terminal and the program";

}  // namespace

TEST(Terminal, WalksADesignToTheSavedFile) {
  if (platform_under_test() == "windows") GTEST_SKIP() << kNoTerminalUnderWine;
  temporary_directory work;
  terminal_session t(work.path());
  ASSERT_TRUE(t.started());
  const std::pair<const char*, const char*> steps[] = {
      {"Choose Option: ", "1\n"},         {"Enter Size of Vehicle: ", "5\n"},
      {"Choose Option: ", "2\n"},         {"Enter Amount of Vehicle Armour: ", "3\n"},
      {"Choose Option: ", "3\n"},         {"Selcet Number of Engine: ", "2\n"},
      {"Choose Option: ", "4\n"},         {"Make Your Choice: ", "3\n"},
      {"Choose Option: ", "9\n"},         {"POINTS: 64", ""},
      {"Enter 99 to Continue: ", "99\n"}, {"Choose Option: ", "0\n"},
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(t.wait_for(step.first)) << "no \"" << step.first << "\" in:\n" << t.screen();
    t.type(step.second);
  }
  EXPECT_EQ(t.wait_for_exit(), 0);
  EXPECT_EQ(read_file(work.file("VEHICLE.TXT")),
            read_file(std::string(VD_CASES_DIR) + "/typical_run/VEHICLE.TXT"));
}

TEST(Terminal, AFormFeedTypedAtTheTerminalIsNoBlank) {
  if (platform_under_test() == "windows") GTEST_SKIP() << kNoTerminalUnderWine;
  temporary_directory work;
  terminal_session t(work.path());
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("Choose Option: "));
  t.type("\f0\n");
  ASSERT_TRUE(t.wait_for("raised TEXT_STREAM.DATA_ERROR"));
  EXPECT_EQ(t.wait_for_exit(), 1);
  EXPECT_FALSE(exists(work.file("VEHICLE.TXT")));
}

// A Ctrl-D after "3" hands the 3 over; a second one ends the input, which
// then stays ended: the size is taken, and the main menu's read ends the run
// without another Ctrl-D.
TEST(Terminal, EndOfInputTypedAfterAnAnswerIsHeardOnce) {
  if (platform_under_test() == "windows") GTEST_SKIP() << kNoTerminalUnderWine;
  temporary_directory work;
  terminal_session t(work.path());
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("Choose Option: "));
  t.type("1\n");
  ASSERT_TRUE(t.wait_for("Enter Size of Vehicle: "));
  t.type("3\x04");
  t.type("\x04");
  ASSERT_TRUE(t.wait_for("Choose Option: ")) << t.screen();
  ASSERT_TRUE(t.wait_for("raised TEXT_STREAM.END_ERROR")) << t.screen();
  EXPECT_EQ(t.wait_for_exit(), 1);
}
