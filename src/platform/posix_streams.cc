// Standard input and output on POSIX systems.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/platform.h"

namespace platform {
namespace {

// Whether a call that failed with errno may be made again: it was interrupted,
// or the descriptor is non-blocking and not ready, which this waits out.
bool may_retry(int fd, short ready_for) noexcept {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  struct pollfd wait_for = {fd, ready_for, 0};
  return ::poll(&wait_for, 1, -1) >= 0 || errno == EINTR;
}

}  // namespace

void prepare_streams(int, int) noexcept {
  // A write past the file size limit fails like any other (a full disk).
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

bool is_regular_file(int fd) noexcept {
  struct stat info;
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool reads_text_mode() noexcept {
  return false;
}

std::ptrdiff_t read_some(int fd, char* buffer, std::size_t size) noexcept {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && may_retry(fd, POLLIN));
  return n;
}

bool write_all(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && may_retry(fd, POLLOUT)) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform
