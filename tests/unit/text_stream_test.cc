/*
 * Runs the text streams against the in-memory platform and compares exact bytes. The console tests
 * read numbers, write them, and end a run normally or fatally, where a line still open decides
 * what is added. The file tests follow a text file from `create` to `close`: closing is what puts
 * the new content at the name, while a file destroyed unclosed leaves the earlier one, unless it
 * is a device, which has already taken the bytes.
 */
#include "text/text_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "error_of_get.h"
#include "memory_platform.h"
#include "reader_cases.h"
#include "test_console.h"

using text_stream::error;
using text_stream::error_kind;

TEST(Get, EveryReaderCase) {
  EXPECT_EQ(expect_every_reader_case<test_console>(),
            expected_reader_runs(platform::reads_text_mode()));
}

TEST(Get, EveryReaderCaseInTextMode) {
  // Comes before any console is made, and fixes the expected runs to text mode whatever the
  // platform's own setting.
  memory_platform::read_in_text_mode();
  EXPECT_EQ(expect_every_reader_case<test_console>(), expected_reader_runs(true));
}

TEST(Get, FailedReadIsDeviceError) {
  test_console con("1");
  // The "1" is still waiting, so the error comes from the failed read and not from the end of the
  // input.
  con.break_input();
  EXPECT_EQ(error_of_get(con), error_kind::DEVICE_ERROR);
}

TEST(Put, IntegersAtWidthOneAndWider) {
  test_console con("");
  // The lowest value is written as a difference because 2147483648 does not fit a 32-bit int
  // before the minus is applied.
  for (std::int32_t v : {0, -7, 2147483647, -2147483647 - 1}) {
    text_stream::put(con.io(), v);
    text_stream::new_line(con.io());
  }
  // Width 4 pads -7 with two spaces on the left; width 1 is too narrow for 12, which is written
  // whole. Together they give "  -712".
  text_stream::put(con.io(), -7, 4);
  text_stream::put(con.io(), 12, 1);
  EXPECT_EQ(con.output(), "0\n-7\n2147483647\n-2147483648\n  -712");
  // The line stays open: the normal end ends it.
  EXPECT_EQ(text_stream::end_normally(con.io()), 0);
  EXPECT_EQ(con.output(), "0\n-7\n2147483647\n-2147483648\n  -712\n");
}

TEST(EndOfRun, NormalEndEndsAnOpenLineOnly) {
  test_console open("");
  text_stream::put(open.io(), "Choose Option: ");
  EXPECT_EQ(text_stream::end_normally(open.io()), 0);
  EXPECT_EQ(open.output(), "Choose Option: \n");

  test_console closed("");
  // Three line ends leave no line open, so the normal end adds nothing.
  text_stream::new_line(closed.io(), 3);
  EXPECT_EQ(text_stream::end_normally(closed.io()), 0);
  EXPECT_EQ(closed.output(), "\n\n\n");
}

// An open line is ended first, then comes an empty line and the diagnostic; with no line open only
// the empty line goes before it. The result is the exit status, 1.
TEST(EndOfRun, FatalEndWritesTheDiagnostic) {
  test_console open("");
  text_stream::put(open.io(), "Choose Option: ");
  EXPECT_EQ(text_stream::end_fatally(open.io(), error_kind::DATA_ERROR), 1);
  EXPECT_EQ(open.output(), "Choose Option: \n\nraised TEXT_STREAM.DATA_ERROR\n");

  test_console closed("");
  EXPECT_EQ(text_stream::end_fatally(closed.io(), error_kind::CONSTRAINT_ERROR), 1);
  EXPECT_EQ(closed.output(), "\nraised CONSTRAINT_ERROR\n");
}

TEST(ErrorNames, FullNames) {
  EXPECT_STREQ(text_stream::full_name(error_kind::DATA_ERROR), "TEXT_STREAM.DATA_ERROR");
  EXPECT_STREQ(text_stream::full_name(error_kind::END_ERROR), "TEXT_STREAM.END_ERROR");
  EXPECT_STREQ(text_stream::full_name(error_kind::NAME_ERROR), "TEXT_STREAM.NAME_ERROR");
  EXPECT_STREQ(text_stream::full_name(error_kind::DEVICE_ERROR), "TEXT_STREAM.DEVICE_ERROR");
  EXPECT_STREQ(text_stream::full_name(error_kind::CONSTRAINT_ERROR), "CONSTRAINT_ERROR");
}

// Each file is destroyed before its content is checked, so a second line end from the destructor
// would show.
TEST(TextFile, CloseEndsAnOpenLineOnce) {
  {
    text_stream::text_file f = text_stream::create("a.txt");
    text_stream::put(f, "POINTS: ");
    text_stream::put(f, 64);
    text_stream::close(f);
  }
  EXPECT_EQ(memory_platform::file("a.txt"), "POINTS: 64\n");
  {
    text_stream::text_file f = text_stream::create("a.txt");
    text_stream::put(f, "x");
    text_stream::new_line(f);
    text_stream::close(f);
  }
  EXPECT_EQ(memory_platform::file("a.txt"), "x\n");
}

// The throw destroys `f` unclosed. One entry afterwards means the unfinished new file is gone too.
TEST(TextFile, AFileLeftOpenByAnErrorIsDroppedAndTheEarlierOneStays) {
  memory_platform::put_file("a.txt", "earlier\n");
  try {
    text_stream::text_file f = text_stream::create("a.txt");
    text_stream::put(f, std::string(1000, 'y'));
    text_stream::new_line(f);
    text_stream::put(f, "POINTS: ");
    throw error(error_kind::CONSTRAINT_ERROR);
  } catch (const error&) {
  }
  EXPECT_EQ(memory_platform::file("a.txt"), "earlier\n");
  EXPECT_EQ(memory_platform::entry_count(), 1u);
}

TEST(TextFile, AFailedWriteOrReplacementIsDeviceErrorAndTheEarlierFileStays) {
  // Both faults run within one test, so the platform is emptied by hand between them.
  for (void (*fault)() : {memory_platform::fail_file_writes, memory_platform::fail_finish}) {
    memory_platform::reset();
    memory_platform::put_file("a.txt", "earlier\n");
    fault();
    try {
      text_stream::text_file f = text_stream::create("a.txt");
      text_stream::put(f, "x");
      text_stream::close(f);
      // Reached only if neither the write nor the close throws; which of them does is left open.
      FAIL();
    } catch (const error& e) {
      EXPECT_EQ(e.kind, error_kind::DEVICE_ERROR);
    }
    EXPECT_EQ(memory_platform::file("a.txt"), "earlier\n");
    EXPECT_EQ(memory_platform::entry_count(), 1u);
  }
}

// Unlike a regular file, a device cannot have its bytes dropped, so the unclosed file only ends
// its open line.
TEST(TextFile, ADeviceKeepsWhatARunEndingEarlyWroteWithItsLineEnded) {
  memory_platform::put_device("dev");
  try {
    text_stream::text_file f = text_stream::create("dev");
    text_stream::put(f, "Size: ");
    text_stream::put(f, 5);
    throw error(error_kind::CONSTRAINT_ERROR);
  } catch (const error&) {
  }
  EXPECT_EQ(memory_platform::file("dev"), "Size: 5\n");
}

TEST(TextFile, AClosedFileTakesNothingMore) {
  text_stream::text_file f = text_stream::create("a.txt");
  text_stream::put(f, "x");
  text_stream::close(f);
  try {
    // Closing twice is an error, not a repeat, and adds no second line end.
    text_stream::close(f);
    FAIL();
  } catch (const error& e) {
    EXPECT_EQ(e.kind, error_kind::DEVICE_ERROR);
  }
  EXPECT_EQ(memory_platform::file("a.txt"), "x\n");
}

// Both names are refused at `create`, before anything is written, so the read-only file keeps its
// content.
TEST(TextFile, CreateFailsWithNameError) {
  memory_platform::put_directory("d");
  memory_platform::put_file("r", "kept\n");
  memory_platform::make_read_only("r");
  for (const char* name : {"d", "r"}) {
    try {
      text_stream::create(name);
      FAIL() << name;
    } catch (const error& e) {
      EXPECT_EQ(e.kind, error_kind::NAME_ERROR) << name;
    }
  }
  EXPECT_EQ(memory_platform::file("r"), "kept\n");
}
