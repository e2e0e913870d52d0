#include "text/text_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory_platform.h"
#include "test_console.h"

using text_stream::error;
using text_stream::error_kind;

namespace {

error_kind error_of_get(test_console& c) {
  try {
    text_stream::get(c.io());
  } catch (const error& e) {
    return e.kind;
  }
  ADD_FAILURE() << "get returned a value";
  return error_kind::CONSTRAINT_ERROR;
}

struct accepted_case {
  const char* input;
  std::int32_t value;
};

const accepted_case kAccepted[] = {
    {"0", 0},
    {"+5", 5},
    {"-0", 0},
    {"007", 7},
    {"1_2_3", 123},
    {"12E2", 1200},
    {"12e2", 1200},
    {"1E+2", 100},
    {"1E0", 1},
    {"16#FF#", 255},
    {"16:ff:", 255},
    {"2#1111_1111#", 255},
    {"16#FF#E1", 4080},
    {"8#777#", 511},
    {"16#1E1#", 481},
    {"2147483647", 2147483647},
    {"-2147483648", -2147483647 - 1},
    {"  \t\n\n 42", 42},
    {"2_147_483_647", 2147483647},
    {"0E1_0", 0},
};

const char* const kRefused[] = {
    "- 5",  "1__0",  "12_",    "_1",     "12e",        "1Ex",         "1E-2", "16#FF:",
    "1#1#", "17#1#", "2#102#", "16#_F#", "2147483648", "-2147483649", "3E9",  "99999999999",
    "+",    "-",     "x",      "#1#",    "16#",        "16#FF",       "0#0#", "16##",
    "1_E5", "1E+",   "\r5",    "\x01",   "\xff",       "16#FF#E-1",   "1E2_", "2#1_#",
};

}  // namespace

TEST(Get, AcceptedForms) {
  for (const accepted_case& c : kAccepted) {
    for (input_kind kind : {input_kind::regular_file, input_kind::pipe}) {
      test_console con(std::string(c.input) + "\n", kind);
      EXPECT_EQ(text_stream::get(con.io()), c.value) << c.input;
      EXPECT_EQ(con.unread_input(), "\n") << c.input;
    }
  }
}

TEST(Get, RefusedForms) {
  for (const char* input : kRefused) {
    test_console con(std::string(input) + "\n");
    EXPECT_EQ(error_of_get(con), error_kind::DATA_ERROR) << input;
  }
}

TEST(Get, LeavesTheFirstCharacterThatDoesNotFitForTheNextRead) {
  struct put_back_case {
    const char* input;
    std::int32_t value;
    const char* rest;
  };
  const put_back_case cases[] = {
      {"12abc\n", 12, "abc\n"},  {"3.5\n", 3, ".5\n"},     {"1,000\n", 1, ",000\n"},
      {"0x10\n", 0, "x10\n"},    {"12\r5\n", 12, "\r5\n"}, {"3 4\n", 3, " 4\n"},
      {"16#FF#:\n", 255, ":\n"}, {"5-3\n", 5, "-3\n"},
  };
  for (const put_back_case& c : cases) {
    test_console con(c.input);
    EXPECT_EQ(text_stream::get(con.io()), c.value) << c.input;
    EXPECT_EQ(con.unread_input(), c.rest) << c.input;
  }
}

TEST(Get, CarriageReturnAndOtherPutBackCharactersFailTheNextRead) {
  test_console con("12abc 3 4");
  EXPECT_EQ(text_stream::get(con.io()), 12);
  EXPECT_EQ(error_of_get(con), error_kind::DATA_ERROR);

  test_console lone_cr("12\r5\n");
  EXPECT_EQ(text_stream::get(lone_cr.io()), 12);
  EXPECT_EQ(error_of_get(lone_cr), error_kind::DATA_ERROR);
}

TEST(Get, SuccessiveNumbersOnOneLine) {
  test_console con("3 4\n\t 5\n\n-6");
  EXPECT_EQ(text_stream::get(con.io()), 3);
  EXPECT_EQ(text_stream::get(con.io()), 4);
  EXPECT_EQ(text_stream::get(con.io()), 5);
  EXPECT_EQ(text_stream::get(con.io()), -6);
  EXPECT_EQ(error_of_get(con), error_kind::END_ERROR);
}

TEST(Get, EndOfInput) {
  test_console empty("");
  EXPECT_EQ(error_of_get(empty), error_kind::END_ERROR);
  test_console blanks(" \n\t\n");
  EXPECT_EQ(error_of_get(blanks), error_kind::END_ERROR);
  test_console after_number("12");
  EXPECT_EQ(text_stream::get(after_number.io()), 12);
  EXPECT_EQ(error_of_get(after_number), error_kind::END_ERROR);
  test_console after_sign("-");
  EXPECT_EQ(error_of_get(after_sign), error_kind::DATA_ERROR);
  test_console after_base("16#F");
  EXPECT_EQ(error_of_get(after_base), error_kind::DATA_ERROR);
}

TEST(Get, FormFeedIsABlankOnlyInARegularFile) {
  test_console file("\f7", input_kind::regular_file);
  EXPECT_EQ(text_stream::get(file.io()), 7);
  test_console pipe("\f7", input_kind::pipe);
  EXPECT_EQ(error_of_get(pipe), error_kind::DATA_ERROR);
}

TEST(Get, NumbersOfAtMost255Characters) {
  std::string longest = std::string(254, '0') + "9";
  test_console ok(longest + " 1");
  EXPECT_EQ(text_stream::get(ok.io()), 9);
  EXPECT_EQ(text_stream::get(ok.io()), 1);

  test_console too_long(std::string(255, '0') + "9");
  EXPECT_EQ(error_of_get(too_long), error_kind::DATA_ERROR);
}

TEST(Get, ReadsAcrossBlockBoundaries) {
  std::string input(65536 * 2 - 2, ' ');
  input += "12345 -6";
  test_console con(input);
  EXPECT_EQ(text_stream::get(con.io()), 12345);
  EXPECT_EQ(text_stream::get(con.io()), -6);
}

TEST(Get, FailedReadIsDeviceError) {
  test_console con("1");
  con.break_input();
  EXPECT_EQ(error_of_get(con), error_kind::DEVICE_ERROR);
}

TEST(Put, IntegersAtWidthOneAndWider) {
  test_console con("");
  for (std::int32_t v : {0, -7, 2147483647, -2147483647 - 1}) {
    text_stream::put(con.io(), v);
    text_stream::new_line(con.io());
  }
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
  text_stream::new_line(closed.io(), 3);
  EXPECT_EQ(text_stream::end_normally(closed.io()), 0);
  EXPECT_EQ(closed.output(), "\n\n\n");
}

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
  for (void (*fault)() : {memory_platform::fail_file_writes, memory_platform::fail_finish}) {
    memory_platform::reset();
    memory_platform::put_file("a.txt", "earlier\n");
    fault();
    try {
      text_stream::text_file f = text_stream::create("a.txt");
      text_stream::put(f, "x");
      text_stream::close(f);
      FAIL();
    } catch (const error& e) {
      EXPECT_EQ(e.kind, error_kind::DEVICE_ERROR);
    }
    EXPECT_EQ(memory_platform::file("a.txt"), "earlier\n");
    EXPECT_EQ(memory_platform::entry_count(), 1u);
  }
}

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
    text_stream::close(f);
    FAIL();
  } catch (const error& e) {
    EXPECT_EQ(e.kind, error_kind::DEVICE_ERROR);
  }
  EXPECT_EQ(memory_platform::file("a.txt"), "x\n");
}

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
