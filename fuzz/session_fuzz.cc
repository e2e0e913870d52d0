// Arbitrary bytes as standard input to a whole run of the program. A run
// ends either with status 0 after saving a nine-line design file, or with
// status 1 and exactly one diagnostic, as the last line.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "memory_file.h"
#include "shell/run.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string contents(int fd) {
  std::string text;
  char block[65536];
  ssize_t n;
  off_t offset = 0;
  while ((n = ::pread(fd, block, sizeof block, offset)) > 0) {
    text.append(block, static_cast<std::size_t>(n));
    offset += n;
  }
  return text;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Saved designs go to a scratch directory of the fuzzer's own, so corpus
  // directories must be given as absolute paths.
  char scratch[] = "/tmp/vd-fuzz-XXXXXX";
  if (::mkdtemp(scratch) == nullptr || ::chdir(scratch) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int in = memory_file(data, size);
  int out = memory_file(nullptr, 0);
  const int status = shell::run(in, out);
  const std::string output = contents(out);
  ::close(in);
  ::close(out);

  if (status == 0) {
    const int file = ::open("VEHICLE.TXT", O_RDONLY | O_CLOEXEC);
    check(file >= 0);
    const std::string design = contents(file);
    ::close(file);
    check(count(design, "\n") == 9 && design.rfind("POINTS: ") != std::string::npos);
    check(output.size() >= 16 && output.compare(output.size() - 16, 16, "Choose Option: \n") == 0);
    check(count(output, "raised ") == 0);
  } else {
    check(status == 1);
    check(count(output, "raised ") == 1);
    const std::size_t line = output.rfind("\nraised ");
    check(line != std::string::npos && output.back() == '\n' &&
          output.find('\n', line + 1) == output.size() - 1);
  }
  ::unlink("VEHICLE.TXT");
  return 0;
}
