#include "test_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

int temporary_file(std::string_view content) {
  FILE* f = std::tmpfile();
  if (f == nullptr) throw std::runtime_error("tmpfile");
  int fd = ::dup(fileno(f));
  std::fclose(f);
  if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
    throw std::runtime_error("write");
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string read_all(int fd, off_t from) {
  std::string result;
  char block[4096];
  ssize_t n;
  while ((n = ::pread(fd, block, sizeof block, from)) > 0) {
    result.append(block, static_cast<std::size_t>(n));
    from += n;
  }
  return result;
}

}  // namespace

test_console::test_console(std::string_view input, input_kind kind) {
  if (kind == input_kind::regular_file) {
    input_fd_ = temporary_file(input);
  } else {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe");
    if (input.size() > 60000) throw std::runtime_error("pipe input too long");
    if (::write(ends[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
      throw std::runtime_error("write");
    ::close(ends[1]);
    input_fd_ = ends[0];
  }
  output_fd_ = temporary_file("");
  console_ = std::make_unique<text_stream::console>(input_fd_, output_fd_);
}

test_console::~test_console() {
  ::close(input_fd_);
  ::close(output_fd_);
}

std::string test_console::output() const {
  return read_all(output_fd_, 0);
}

std::string test_console::unread_input() {
  std::string rest(console_->buffer + console_->next, console_->end - console_->next);
  char block[4096];
  ssize_t n;
  while ((n = ::read(input_fd_, block, sizeof block)) > 0)
    rest.append(block, static_cast<std::size_t>(n));
  return rest;
}

scratch_directory::scratch_directory() {
  previous_ = std::filesystem::current_path().string();
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base ? base : "/tmp") + "/vd-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
  if (::chdir(path_.c_str()) != 0) throw std::runtime_error("chdir");
}

scratch_directory::~scratch_directory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}
