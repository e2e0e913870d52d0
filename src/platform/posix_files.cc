// The design file on POSIX systems, also used by the web edition, whose C
// library gives it the same calls on a file system in memory or on
// Node.js's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/random.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/posix_save.h"
#include "platform/temporary_name.h"

namespace platform {

// How a save writes: as the data comes (a device, a FIFO), the whole design
// into the earlier file itself at the finish, or the whole design into a new
// file that then takes the earlier one's place.
struct output_file {
  static constexpr std::size_t path_capacity = 4096;
  enum class way { as_it_comes, in_place, replacing };

  int handle = -1;
  way written = way::as_it_comes;
  char temporary[path_capacity] = {};  // replacing: the new file's path
  char target[path_capacity] = {};     // the path it takes the place of
  std::string content;                 // a regular file's content, written at finish
  bool failed = false;                 // the content could not be held
};

namespace {

using way = output_file::way;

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

// Random bytes for a new file's name: from the system where it has them,
// otherwise from the clock and the process.
void random_bytes(unsigned char* out, std::size_t size) noexcept {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  if (::getrandom(out, size, GRND_NONBLOCK) == static_cast<ssize_t>(size)) return;
#endif
  static unsigned long long state = 0;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  state ^= static_cast<unsigned long long>(now.tv_nsec) ^
           static_cast<unsigned long long>(now.tv_sec) << 20 ^
           static_cast<unsigned long long>(::getpid()) << 40;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    out[i] = static_cast<unsigned char>(state >> 56);
  }
}

// Creates a new file beside `file.target` under a random name that no other
// file has, named in `file.temporary`. Returns its descriptor, or -1 with
// errno set.
int create_temporary(output_file& file, mode_t mode) noexcept {
  const char* slash = std::strrchr(file.target, '/');
  const std::size_t directory_length =
      slash == nullptr ? 0 : static_cast<std::size_t>(slash - file.target) + 1;
  std::memcpy(file.temporary, file.target, directory_length);
  for (int attempt = 0; attempt < VD_TEMPORARY_ATTEMPTS; ++attempt) {
    unsigned char random[VD_TEMPORARY_RANDOM_LENGTH];
    random_bytes(random, sizeof random);
    if (vd_temporary_name(file.temporary + directory_length,
                          output_file::path_capacity - directory_length,
                          file.target + directory_length, random) == 0) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int fd = open_retrying(file.temporary, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Whether a failure to create a file says that the directory takes no new
// files, so that the earlier file is written in place instead.
bool directory_refuses(int error) noexcept {
  return error == EACCES || error == EPERM || error == EROFS;
}

// Opens the named file itself, emptied first. What turns out to be a regular
// file (the new target of a dangling link) is written at the finish, whole.
bool open_emptied(const char* name, output_file& file) noexcept {
  const int fd = open_retrying(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  struct stat info;
  file.handle = fd;
  file.written =
      ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? way::in_place : way::as_it_comes;
  return true;
}

// An existing regular file, to be written in place at the finish.
bool open_in_place(const char* name, output_file& file) noexcept {
  const int fd = open_retrying(name, O_WRONLY, 0);
  if (fd < 0) return false;
  file.handle = fd;
  file.written = way::in_place;
  return true;
}

void drop_temporary(output_file& file) noexcept {
  ::unlink(file.temporary);
  disarm_cleanup();
  ::close(file.handle);
  file.handle = -1;
}

// Gives the new file the earlier file's owner, group, permission bits and
// extended attributes, exactly. False if any of them cannot be given.
bool take_over(int fd, const struct stat& earlier, const char* earlier_path,
               bool privileged) noexcept {
  if (::fchown(fd, privileged ? earlier.st_uid : static_cast<uid_t>(-1), earlier.st_gid) != 0 ||
      ::fchmod(fd, earlier.st_mode & 07777) != 0 || !copy_extended_attributes(earlier_path, fd)) {
    return false;
  }
  struct stat now;
  return ::fstat(fd, &now) == 0 && now.st_uid == earlier.st_uid && now.st_gid == earlier.st_gid &&
         (now.st_mode & 07777) == (earlier.st_mode & 07777);
}

bool write_all_to(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Flushes the file to the disk. The web edition's file systems (in memory,
// or Node.js's behind the page) have no flush to ask for.
bool sync_retrying(int fd) noexcept {
#ifdef __EMSCRIPTEN__
  static_cast<void>(fd);
  return true;
#else
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0;
#endif
}

// Writes `content` over the regular file `fd` from its start, cut to length,
// and flushes it. Where the file system can reserve the space first, a full
// disk fails before anything of the earlier content is lost.
bool overwrite(int fd, const std::string& content) noexcept {
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(FALLOC_FL_KEEP_SIZE)
  if (!content.empty() &&
      ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(content.size())) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return false;
  }
#endif
  return write_all_to(fd, content.data(), content.size()) &&
         ::ftruncate(fd, static_cast<off_t>(content.size())) == 0 && sync_retrying(fd);
}

// Flushes the directory that holds `path`, so that a rename in it is on the
// disk. A directory that cannot be opened or flushed (some file systems do
// not) is taken as it is.
bool sync_directory_of(const char* path) noexcept {
  char directory[output_file::path_capacity];
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::memcpy(directory, ".", 2);
  } else {
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    std::memcpy(directory, path, length);
    directory[length] = '\0';
  }
  const int fd = open_retrying(directory, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return true;
  const bool synced = sync_retrying(fd) || errno == EINVAL || errno == EROFS;
  ::close(fd);
  return synced;
}

// Whether a refused rename leaves the file to be written in place: the
// directory forbids it (a sticky directory, a read-only one), the name is a
// mount point, or the new file is on another file system.
bool rename_refused(int error) noexcept {
  return error == EPERM || error == EACCES || error == EBUSY || error == EXDEV;
}

bool open_into(const char* name, output_file& file) noexcept {
  file.handle = -1;
  file.content.clear();
  file.failed = false;
  struct stat info;
  if (::stat(name, &info) != 0) {
    struct stat link;
    // A name that is missing, and not a link to a missing file, gets a new
    // file; anything else is for open to judge.
    if (errno != ENOENT || ::lstat(name, &link) == 0 || !copy_path(file.target, name)) {
      return open_emptied(name, file);
    }
    const int fd = create_temporary(file, 0666);
    if (fd < 0) return directory_refuses(errno) && open_emptied(name, file);
    arm_cleanup(file.temporary);
    file.handle = fd;
    file.written = way::replacing;
    return true;
  }
  if (!S_ISREG(info.st_mode)) return open_emptied(name, file);

    // An existing regular file must be writable; it is asked without opening it.
#ifdef __EMSCRIPTEN__
  if (::access(name, W_OK) != 0) return false;
#else
  if (::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) return false;
#endif
  // It is replaced only where the new file can be all the earlier one was: a
  // file of the user's own (or any, for root) with no other name. A link to
  // it stays a link, and the file it names is replaced.
  const uid_t user = ::geteuid();
  if (info.st_nlink > 1 || (info.st_uid != user && user != 0)) {
    return open_in_place(name, file);
  }
  struct stat link;
  bool have_target;
  if (::lstat(name, &link) == 0 && S_ISLNK(link.st_mode)) {
    char* resolved = ::realpath(name, nullptr);
    have_target = resolved != nullptr && copy_path(file.target, resolved);
    std::free(resolved);
  } else {
    have_target = copy_path(file.target, name);
  }
  if (!have_target) return open_in_place(name, file);
  const int fd = create_temporary(file, 0600);
  if (fd < 0) return directory_refuses(errno) && open_in_place(name, file);
  arm_cleanup(file.temporary);
  file.handle = fd;
  file.written = way::replacing;
  if (!take_over(fd, info, file.target, user == 0)) {
    drop_temporary(file);
    return open_in_place(name, file);
  }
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

bool writes_as_it_comes(const output_file& file) noexcept {
  return file.written == way::as_it_comes;
}

bool write_output(output_file& file, const char* data, std::size_t size) noexcept {
  if (file.written == way::as_it_comes) {
    return write_all_to(file.handle, data, size);
  }
  try {
    file.content.append(data, size);
  } catch (const std::bad_alloc&) {
    file.failed = true;
    return false;
  }
  return true;
}

namespace {

bool finish(output_file& file) noexcept {
  const int fd = file.handle;
  file.handle = -1;
  switch (file.written) {
    case way::as_it_comes:
      return ::close(fd) == 0;
    case way::in_place: {
      const bool done = !file.failed && overwrite(fd, file.content);
      return ::close(fd) == 0 && done;
    }
    case way::replacing:
      break;
  }
  bool done = !file.failed && write_all_to(fd, file.content.data(), file.content.size()) &&
              sync_retrying(fd);
  done = ::close(fd) == 0 && done;
  if (!done) {
    ::unlink(file.temporary);
    disarm_cleanup();
    return false;
  }
  if (::rename(file.temporary, file.target) == 0) {
    disarm_cleanup();
    return sync_directory_of(file.target);
  }
  done = false;
  if (rename_refused(errno)) {
    // The new file may not take the name: the earlier file gets the whole
    // design in place.
    const int earlier = open_retrying(file.target, O_WRONLY, 0);
    if (earlier >= 0) {
      done = overwrite(earlier, file.content);
      done = ::close(earlier) == 0 && done;
    }
  }
  ::unlink(file.temporary);
  disarm_cleanup();
  return done;
}

}  // namespace

bool finish_output(output_file* file) noexcept {
  const bool done = finish(*file);
  delete file;
  return done;
}

void abandon_output(output_file* file) noexcept {
  if (file->written == way::replacing) {
    drop_temporary(*file);
  } else {
    ::close(file->handle);
  }
  delete file;
}

}  // namespace platform
