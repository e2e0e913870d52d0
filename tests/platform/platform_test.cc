// The platform this build runs on, through the text stream: real regular
// files and pipes as standard input, and the design file in a real
// directory. Runs on every target (natively, under qemu, under Wine).
#include <fcntl.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "error_of_get.h"
#include "files.h"
#include "platform/platform.h"
#include "reader_cases.h"
#include "text/text_stream.h"

using text_stream::error;
using text_stream::error_kind;

namespace {

int make_pipe(int ends[2]) {
#ifdef _WIN32
  return ::_pipe(ends, 65536, _O_BINARY);
#else
  return ::pipe(ends);
#endif
}

// A new file in the temporary directory holding `content`, open for reading
// from its start; its path goes to `paths`, for removal.
int temporary_file(const std::string& content, std::vector<std::string>& paths) {
  static std::random_device random;
  std::string path;
  FILE* f = nullptr;
  while (f == nullptr) {
    path =
        (std::filesystem::temp_directory_path() / ("vd-io-" + std::to_string(random()))).string();
    f = std::fopen(path.c_str(), "wxb+");
  }
  paths.push_back(path);
  const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  std::fclose(f);
  if (!written) throw std::runtime_error("write");
#ifdef _WIN32
  return ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
  return ::open(path.c_str(), O_RDONLY);
#endif
}

// A console whose input is a real regular file or pipe; its output goes to
// another regular file.
class real_console {
 public:
  real_console(const std::string& input, input_kind kind = input_kind::regular_file) {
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
  ~real_console() {
    console_.reset();
    if (input_fd_ >= 0) ::close(input_fd_);
    ::close(output_fd_);
    for (const std::string& path : paths_) std::remove(path.c_str());
  }
  real_console(const real_console&) = delete;
  real_console& operator=(const real_console&) = delete;

  text_stream::console& io() { return *console_; }
  // What the console has not consumed: what it has read and not taken, and
  // what is still to be read.
  std::string unread_input() {
    std::string rest(text_stream::pending_input(*console_));
    char block[4096];
    for (;;) {
      const auto count = ::read(input_fd_, block, sizeof block);
      if (count <= 0) break;
      rest.append(block, static_cast<std::size_t>(count));
    }
    return rest;
  }
  void close_input() {
    ::close(input_fd_);
    input_fd_ = -1;
  }

 private:
  std::vector<std::string> paths_;
  int input_fd_ = -1;
  int output_fd_ = -1;
  std::unique_ptr<text_stream::console> console_;
};

}  // namespace

// The program tests' reader cases, through real files and pipes, read as
// this platform reads them.
TEST(PlatformInput, EveryReaderCase) {
  EXPECT_EQ(expect_every_reader_case<real_console>(),
            expected_reader_runs(platform::reads_text_mode()));
}

TEST(PlatformInput, AClosedDescriptorIsDeviceError) {
  real_console con("1");
  con.close_input();
  EXPECT_EQ(error_of_get(con), error_kind::DEVICE_ERROR);
}

TEST(PlatformFile, ReplacesTheEarlierFileWhole) {
  scratch_directory scratch;
  std::ofstream("a.txt", std::ios::binary) << std::string(600, 'z') << "\n";
  {
    text_stream::text_file f = text_stream::create("a.txt");
    text_stream::put(f, "POINTS: ");
    text_stream::put(f, 64);
    text_stream::close(f);
  }
  EXPECT_EQ(read_file("a.txt"), "POINTS: 64\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
}

TEST(PlatformFile, AFileLeftOpenByAnErrorIsDroppedAndTheEarlierOneStays) {
  scratch_directory scratch;
  std::ofstream("a.txt", std::ios::binary) << "earlier\n";
  try {
    text_stream::text_file f = text_stream::create("a.txt");
    text_stream::put(f, std::string(1000, 'y'));
    text_stream::new_line(f);
    text_stream::put(f, "POINTS: ");
    throw error(error_kind::CONSTRAINT_ERROR);
  } catch (const error&) {
  }
  EXPECT_EQ(read_file("a.txt"), "earlier\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
}

TEST(PlatformFile, ADirectoryInItsPlaceIsNameError) {
  scratch_directory scratch;
  ASSERT_TRUE(std::filesystem::create_directory("d"));
  try {
    text_stream::create("d");
    FAIL();
  } catch (const error& e) {
    EXPECT_EQ(e.kind, error_kind::NAME_ERROR);
  }
}
