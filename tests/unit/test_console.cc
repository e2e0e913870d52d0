#include "test_console.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

int make_pipe(int ends[2]) {
#ifdef _WIN32
  return ::_pipe(ends, 65536, _O_BINARY);
#else
  return ::pipe(ends);
#endif
}

// A new file in the temporary directory holding `content`, open for reading
// and writing from its start; its path goes to `paths`, for removal.
int temporary_file(std::string_view content, std::vector<std::string>& paths) {
  static std::random_device random;
  std::string path;
  FILE* f = nullptr;
  while (f == nullptr) {
    path =
        (std::filesystem::temp_directory_path() / ("vd-io-" + std::to_string(random()))).string();
    f = std::fopen(path.c_str(), "wxb+");
  }
  paths.push_back(path);
  int fd = ::dup(fileno(f));
  std::fclose(f);
  if (::write(fd, content.data(), static_cast<unsigned>(content.size())) !=
      static_cast<int>(content.size()))
    throw std::runtime_error("write");
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string read_all(int fd) {
  std::string result;
  char block[4096];
  const auto position = ::lseek(fd, 0, SEEK_CUR);
  ::lseek(fd, 0, SEEK_SET);
  for (auto n = ::read(fd, block, sizeof block); n > 0; n = ::read(fd, block, sizeof block))
    result.append(block, static_cast<std::size_t>(n));
  ::lseek(fd, position, SEEK_SET);
  return result;
}

}  // namespace

test_console::test_console(std::string_view input, input_kind kind) {
  if (kind == input_kind::regular_file) {
    input_fd_ = temporary_file(input, paths_);
  } else {
    int ends[2];
    if (make_pipe(ends) != 0) throw std::runtime_error("pipe");
    if (input.size() > 60000) throw std::runtime_error("pipe input too long");
    if (::write(ends[1], input.data(), static_cast<unsigned>(input.size())) !=
        static_cast<int>(input.size()))
      throw std::runtime_error("write");
    ::close(ends[1]);
    input_fd_ = ends[0];
  }
  output_fd_ = temporary_file("", paths_);
  console_ = std::make_unique<text_stream::console>(input_fd_, output_fd_);
}

test_console::~test_console() {
  console_.reset();
  ::close(input_fd_);
  ::close(output_fd_);
  for (const std::string& path : paths_) std::remove(path.c_str());
}

std::string test_console::output() const {
  return read_all(output_fd_);
}

std::string test_console::unread_input() {
  std::string rest(console_->buffer + console_->next, console_->end - console_->next);
  char block[4096];
  for (auto n = ::read(input_fd_, block, sizeof block); n > 0;
       n = ::read(input_fd_, block, sizeof block))
    rest.append(block, static_cast<std::size_t>(n));
  return rest;
}

scratch_directory::scratch_directory() {
  namespace fs = std::filesystem;
  previous_ = fs::current_path().string();
  std::random_device random;
  for (;;) {
    fs::path candidate = fs::temp_directory_path() / ("vd-test-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path_ = candidate.string();
      break;
    }
  }
  fs::current_path(path_);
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
