// A console for tests, on the in-memory platform: standard input is the
// given text, read as from a regular file or from a pipe, and what is
// written can be read back. Each test starts on an empty in-memory platform
// (no streams, no files), and its consoles live side by side.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "input_kind.h"
#include "text/text_stream.h"

class test_console {
 public:
  explicit test_console(std::string_view input, input_kind kind = input_kind::regular_file);
  test_console(const test_console&) = delete;
  test_console& operator=(const test_console&) = delete;

  text_stream::console& io() { return *console_; }
  std::string output() const;  // everything written so far
  std::string unread_input();  // what the console has not consumed
  void break_input();          // every read from now on fails

 private:
  int input_fd_;
  int output_fd_;
  std::unique_ptr<text_stream::console> console_;
};
