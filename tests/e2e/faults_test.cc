// Runs that meet broken input or output: each must end with its diagnostic
// and status 1 (never a signal, never a word on standard error), and leave
// any earlier design file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "run_binary.h"

namespace {

// The main menu as the fixtures hold it, without its answer's line end.
std::string menu() {
  // The recorded output ends with the line end that follows the answer. A run that fails at the
  // answer lacks it, so it is cut off here and each test adds "\n" or fatal() itself.
  std::string screen = read_file(std::string(VD_CASES_DIR) + "/save_default_at_once/stdout");
  return screen.substr(0, screen.size() - 1);
}

std::string default_file() {
  return read_file(std::string(VD_CASES_DIR) + "/save_default_at_once/VEHICLE.TXT");
}

// The diagnostic is expected on standard output, straight after the menu; standard error must stay
// empty.
std::string fatal(const char* name) {
  return std::string("\n\nraised ") + name + "\n";
}

// One run of the program in a temporary directory of its own. The earlier file is written before
// the program starts, and an empty earlier_file means that none is created.
struct fault_run {
  temporary_directory work;
  run_result result;

  explicit fault_run(const run_options& options, const std::string& earlier_file = "") {
    if (!earlier_file.empty()) write_file(work.file("VEHICLE.TXT"), earlier_file);
    result = run_binary(program_path(), work.path(), options);
  }
  std::string design_file() const { return read_file(work.file("VEHICLE.TXT")); }
  bool has_design_file() const { return exists(work.file("VEHICLE.TXT")); }
};

constexpr const char* kNodeReopens =
    "Node.js opens /dev/null in place of a closed standard stream before the program starts";

// Answer 0 alone would save the design, so finding "earlier\n" unchanged shows that the failing
// output ended the run before the save touched the file.
void expect_output_failure(stdout_mode out) {
  for (stdin_mode in : {stdin_mode::regular_file, stdin_mode::pipe}) {
    run_options o = answers("0\n", in);
    o.out = out;
    fault_run run(o, "earlier\n");
    EXPECT_EQ(run.result.status, 1) << static_cast<int>(out);
    EXPECT_EQ(run.result.errors, "");
    EXPECT_EQ(run.design_file(), "earlier\n");
  }
}

// The menu must already be out when the first read fails, so the output holds it in full, followed
// by the diagnostic.
void expect_input_failure(stdin_mode in) {
  fault_run run(answers("", in));
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.output, menu() + fatal("TEXT_STREAM.DEVICE_ERROR"));
  EXPECT_EQ(run.result.errors, "");
}

}  // namespace

// Writing to a full device fails with ENOSPC. Writing to a pipe without a reader raises SIGPIPE,
// which by default kills the process, so status 1 also shows that the signal did not end the run.
TEST(BrokenOutput, AFullDeviceOrAGoneReaderEndsWithStatusOneAndSavesNothing) {
  expect_output_failure(stdout_mode::dev_full);
  expect_output_failure(stdout_mode::reader_gone);
}

TEST(BrokenOutput, AClosedOutputEndsWithStatusOneAndSavesNothing) {
  // With /dev/null in place the writes would succeed, and the expected failure would not arise.
  if (platform_under_test() == "node") GTEST_SKIP() << kNodeReopens;
  expect_output_failure(stdout_mode::closed);
}

// On POSIX a directory can be opened for reading but read() on it fails, so the fault appears only
// when the program asks for its first answer.
TEST(BrokenInput, ADirectoryIsDeviceError) {
  expect_input_failure(stdin_mode::directory);
}

TEST(BrokenInput, AClosedInputIsDeviceError) {
  if (platform_under_test() == "node") GTEST_SKIP() << kNodeReopens;
  expect_input_failure(stdin_mode::closed);
}

TEST(BrokenInput, ANonBlockingPipeIsWaitedFor) {
  run_options o = answers("1 5\n0\n", stdin_mode::pipe);
  // A read that finds such a pipe empty fails with EAGAIN instead of waiting. The saved size 5
  // shows that the program took this neither for an error nor for the end of input.
  o.nonblocking = true;
  fault_run run(o);
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.errors, "");
  EXPECT_NE(run.design_file().find("Size: 5\n"), std::string::npos);
}

TEST(DesignFile, ADirectoryInItsPlaceIsNameError) {
  temporary_directory work;
  ASSERT_EQ(::mkdir(work.file("VEHICLE.TXT").c_str(), 0755), 0);
  run_result r = run_binary(program_path(), work.path(), answers("0\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, menu() + fatal("TEXT_STREAM.NAME_ERROR"));
  EXPECT_EQ(r.errors, "");
  // Checks that the failed save left the directory standing and did not replace it with a file.
  struct stat info;
  ASSERT_EQ(::stat(work.file("VEHICLE.TXT").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST(DesignFile, AFailedWriteIsDeviceError) {
  temporary_directory work;
  // Opening /dev/full succeeds and only the writes fail, hence DEVICE_ERROR here and not the
  // NAME_ERROR of a file that cannot be opened.
  ASSERT_EQ(::symlink("/dev/full", work.file("VEHICLE.TXT").c_str()), 0);
  run_result r = run_binary(program_path(), work.path(), answers("0\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, menu() + fatal("TEXT_STREAM.DEVICE_ERROR"));
  EXPECT_EQ(r.errors, "");
}

TEST(DesignFile, AReadOnlyFileIsLeftAsItWas) {
  // On Windows a read-only file stops every user; elsewhere root may write
  // any file, so the program runs as another user.
  const bool windows = platform_under_test() == "windows";
  if (!running_as_root() && !windows) GTEST_SKIP() << "needs root to become another user";
  temporary_directory work;
  write_file(work.file("VEHICLE.TXT"), "earlier\n");
  ASSERT_EQ(::chmod(work.file("VEHICLE.TXT").c_str(), 0444), 0);
  run_options o = answers("0\n");
  o.as_nobody = !windows;
  run_result r = run_binary(program_path(), work.path(), o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, menu() + fatal("TEXT_STREAM.NAME_ERROR"));
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(read_file(work.file("VEHICLE.TXT")), "earlier\n");
}

TEST(DesignFile, AReadOnlyDirectoryGetsNoFile) {
  if (!running_as_root() || platform_under_test() == "windows")
    GTEST_SKIP() << "needs root to become another user, and POSIX permissions";
  temporary_directory work;
  // Without write permission on the directory no new entry can be made in it, so the save fails at
  // creating the file.
  ASSERT_EQ(::chmod(work.path().c_str(), 0555), 0);
  run_options o = answers("0\n");
  o.as_nobody = true;
  run_result r = run_binary(program_path(), work.path(), o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, menu() + fatal("TEXT_STREAM.NAME_ERROR"));
  EXPECT_FALSE(exists(work.file("VEHICLE.TXT")));
}

// The counterpart of the two permission tests: the same change of user without the restriction
// saves normally, so their failures come from the permissions and not from the change of user.
TEST(DesignFile, SavesAsAnOrdinaryUser) {
  if (!running_as_root() || platform_under_test() == "windows")
    GTEST_SKIP() << "needs root to become another user, and POSIX permissions";
  run_options o = answers("0\n");
  o.as_nobody = true;
  fault_run run(o);
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.design_file(), default_file());
}

TEST(HostileInput, OddBytes) {
  struct odd_case {
    std::string input;
    const char* error;  // nullptr: the default design is saved
  };
  // The explicit lengths keep the zero bytes, at which a plain literal would end. "\xff" stands
  // apart from "0" because a hex escape takes every hex digit that follows. The two long rows mark
  // a limit: 254 + 1 = 255 zeros are accepted, 255 + 1 = 256 are not.
  const odd_case cases[] = {
      {std::string("\0", 1), "TEXT_STREAM.DATA_ERROR"},
      {std::string("0\0", 2), nullptr},
      {"\x80", "TEXT_STREAM.DATA_ERROR"},
      {"\xff"
       "0",
       "TEXT_STREAM.DATA_ERROR"},
      {"\r0\n", "TEXT_STREAM.DATA_ERROR"},
      {"\x1b[A", "TEXT_STREAM.DATA_ERROR"},
      {std::string(254, '0') + "0\n", nullptr},
      {std::string(255, '0') + "0\n", "TEXT_STREAM.DATA_ERROR"},
      {"16#F", "TEXT_STREAM.DATA_ERROR"},
      {"+", "TEXT_STREAM.DATA_ERROR"},
  };
  for (const odd_case& c : cases) {
    for (stdin_mode in : {stdin_mode::regular_file, stdin_mode::pipe}) {
      fault_run run(answers(c.input, in));
      EXPECT_EQ(run.result.status, c.error ? 1 : 0);
      // An accepted answer adds only its line end to the menu, even where the input held none, as
      // with "0\0".
      EXPECT_EQ(run.result.output, menu() + (c.error ? fatal(c.error) : "\n"));
      EXPECT_EQ(run.result.errors, "");
      EXPECT_EQ(run.has_design_file(), c.error == nullptr);
    }
  }
}

TEST(HostileInput, TenMegabytesOfDigits) {
  for (stdin_mode in : {stdin_mode::regular_file, stdin_mode::pipe}) {
    // 10 << 20 is 10,485,760 digits with no line end; they must end in the same error as the 256
    // zeros above.
    fault_run run(answers(std::string(10 << 20, '7'), in));
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.output, menu() + fatal("TEXT_STREAM.DATA_ERROR"));
  }
}

TEST(HostileInput, AHundredMegabytesOfBlanksInLittleMemory) {
  temporary_directory inputs;
  const std::string path = inputs.file("blanks");
  {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Written block by block, so that this process never holds the whole input, which could count
    // towards the child's peak.
    const std::string block(1 << 20, ' ');
    for (int i = 0; i < 100; ++i) ASSERT_EQ(::write(fd, block.data(), block.size()), 1 << 20);
    // The line end and the tab must be skipped like the blanks before the answer 0 is found.
    ASSERT_EQ(::write(fd, "\n\t0\n", 4), 4);
    ::close(fd);
  }
  run_options o;
  o.input_path = path;
  fault_run run(o);
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.output, menu() + "\n");
  EXPECT_EQ(run.design_file(), default_file());
  // Through a launcher, the emulator's or runtime's own memory would count;
  // and a child's peak counts what it held of this process before the
  // program started, which under the sanitizers nears the bound by itself.
  if (launcher().empty() && !VD_SANITIZED) {
    // The bound is 16 MiB against 100 MiB of input, so a program that kept all the blanks in
    // memory would exceed it.
    EXPECT_LT(run.result.peak_rss_kib, 16 * 1024);
  }
}

TEST(HostileInput, AMillionAnswersTypedAheadOnOneLine) {
  std::string line;
  // Four answers a round make 1,000,000 in 250,000 rounds. Each round repeats the same values, so
  // the design ends as it would after one.
  for (int i = 0; i < 250000; ++i) line += "1 5 2 3 ";
  line += "3 2 4 3 0\n";
  run_options o = answers(line);
  // The screens are discarded, leaving the status, standard error and the saved design to judge
  // the run by.
  o.out = stdout_mode::dev_null;
  fault_run run(o);
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.errors, "");
  EXPECT_EQ(run.design_file(), read_file(std::string(VD_CASES_DIR) + "/typical_run/VEHICLE.TXT"));
}
