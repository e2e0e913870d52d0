/*
 * Ties a `text_stream::console` to two in-memory streams and keeps their numbers, so a test can
 * read the output back or make the input fail while the console is in use.
 */
#include "test_console.h"

#include "memory_platform.h"

test_console::test_console(std::string_view input, input_kind kind) {
  input_fd_ = memory_platform::add_input(input, kind == input_kind::regular_file);
  output_fd_ = memory_platform::add_output();
  console_ = std::make_unique<text_stream::console>(input_fd_, output_fd_);
}

std::string test_console::output() const {
  return memory_platform::written(output_fd_);
}

std::string test_console::unread_input() {
  // What the console has taken in but not consumed comes first, keeping the input's order.
  return std::string(text_stream::pending_input(*console_)) +
         memory_platform::undelivered(input_fd_);
}

void test_console::break_input() {
  memory_platform::fail_reads(input_fd_);
}
