// A console for tests: standard input is the given text, read from a regular
// file or a pipe, and what is written can be read back.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_stream.h"

enum class input_kind { regular_file, pipe };

class test_console {
 public:
  explicit test_console(std::string_view input, input_kind kind = input_kind::regular_file);
  ~test_console();
  test_console(const test_console&) = delete;
  test_console& operator=(const test_console&) = delete;

  text_stream::console& io() { return *console_; }
  std::string output() const;  // everything written so far
  std::string unread_input();  // what the console has not consumed

 private:
  std::vector<std::string> paths_;  // the files made for input and output
  int input_fd_ = -1;
  int output_fd_ = -1;
  std::unique_ptr<text_stream::console> console_;
};

// The current directory becomes a fresh temporary one for the object's life.
class scratch_directory {
 public:
  scratch_directory();
  ~scratch_directory();
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string previous_;
  std::string path_;
};

std::string read_file(const std::string& path);
