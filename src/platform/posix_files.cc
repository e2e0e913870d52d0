// The design file on POSIX systems, also used by the web edition, whose C
// library gives it the same calls on a file system in memory or on
// Node.js's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <new>

#include "platform/platform.h"

namespace platform {

struct output_file {
  static constexpr std::size_t path_capacity = 4096;

  int fd = -1;
  bool replaces = false;               // written under `temporary`, renamed at finish
  char temporary[path_capacity] = {};  // the temporary file's path
  char target[path_capacity] = {};     // the path it takes the place of
};

namespace {

int open_retrying(const char* path, int flags, mode_t mode) noexcept {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool copy_path(char* to, const char* from) noexcept {
  const std::size_t length = std::strlen(from);
  if (length >= output_file::path_capacity) return false;
  std::memcpy(to, from, length + 1);
  return true;
}

// Creates a new file beside `file.target`, under a name of the program's own
// that no other file has. Returns its descriptor, or -1.
int create_temporary(output_file& file, mode_t mode) noexcept {
  const char* slash = std::strrchr(file.target, '/');
  const std::size_t directory_length =
      slash == nullptr ? 0 : static_cast<std::size_t>(slash - file.target) + 1;
  const char* base = file.target + directory_length;
  static unsigned attempt_counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char leaf[128];
    const int length = std::snprintf(leaf, sizeof leaf, ".%.64s.%ld-%u.tmp", base,
                                     static_cast<long>(::getpid()), attempt_counter++);
    if (length < 0 ||
        directory_length + static_cast<std::size_t>(length) >= output_file::path_capacity) {
      return -1;
    }
    std::memcpy(file.temporary, file.target, directory_length);
    std::memcpy(file.temporary + directory_length, leaf, static_cast<std::size_t>(length) + 1);
    const int fd = open_retrying(file.temporary, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes the named file itself, emptied first.
bool open_in_place(const char* name, output_file& file) noexcept {
  const int fd = open_retrying(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  file.fd = fd;
  file.replaces = false;
  return true;
}

bool open_into(const char* name, output_file& file) noexcept {
  struct stat info;
  if (::stat(name, &info) != 0) {
    struct stat link;
    // A name that is missing, and not a link to a missing file, gets a new
    // file; anything else is for open to judge.
    if (errno != ENOENT || ::lstat(name, &link) == 0 || !copy_path(file.target, name)) {
      return open_in_place(name, file);
    }
    const int fd = create_temporary(file, 0666);
    if (fd < 0) return open_in_place(name, file);
    file.fd = fd;
    file.replaces = true;
    return true;
  }
  if (!S_ISREG(info.st_mode)) return open_in_place(name, file);

  // An existing regular file: it must be writable, and its replacement takes
  // over its owner and permission bits. A link to it stays a link, and the
  // file it names is replaced.
  const int existing = open_retrying(name, O_WRONLY, 0);
  if (existing < 0) return false;
  struct stat link;
  bool have_target;
  if (::lstat(name, &link) == 0 && S_ISLNK(link.st_mode)) {
    char* resolved = ::realpath(name, nullptr);
    have_target = resolved != nullptr && copy_path(file.target, resolved);
    std::free(resolved);
  } else {
    have_target = copy_path(file.target, name);
  }
  const int fd = have_target ? create_temporary(file, 0600) : -1;
  if (fd < 0) {
    // No new file may be made here: the file is written in place.
    if (::ftruncate(existing, 0) != 0) {
      ::close(existing);
      return false;
    }
    file.fd = existing;
    file.replaces = false;
    return true;
  }
  ::close(existing);
  if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
    // Only a privileged user may give a file away: the new file is then the
    // user's own, with the earlier file's permission bits all the same.
  }
  ::fchmod(fd, info.st_mode & 07777);
  file.fd = fd;
  file.replaces = true;
  return true;
}

}  // namespace

output_file* open_output(const char* name) noexcept {
  output_file* file = new (std::nothrow) output_file;
  if (file != nullptr && !open_into(name, *file)) {
    delete file;
    file = nullptr;
  }
  return file;
}

bool writes_in_place(const output_file& file) noexcept {
  return !file.replaces;
}

bool write_output(output_file& file, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t n = ::write(file.fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool finish_output(output_file* file) noexcept {
  bool done = ::close(file->fd) == 0;
  if (file->replaces) {
    done = done && ::rename(file->temporary, file->target) == 0;
    if (!done) ::unlink(file->temporary);
  }
  delete file;
  return done;
}

void abandon_output(output_file* file) noexcept {
  ::close(file->fd);
  if (file->replaces) ::unlink(file->temporary);
  delete file;
}

}  // namespace platform
