// The design file on POSIX systems, also used by the web edition, whose C
// library gives it the same calls on a file system in memory or on
// Node.js's.
//
// A save replaces the file by a new one only where nobody can tell that from
// writing it in place: an earlier regular file of the user's own (any, for
// root) with one name, whose owner, group, bits, extended attributes and
// flags the new file can be given exactly. The earlier file is looked at
// once, through a descriptor, in a directory held open from first to last,
// so that a name changed meanwhile (a link swapped for another) can never
// give the new file to a place or owner that the earlier file did not have.
// Everywhere else the file is written in place, its whole content at once at
// the finish.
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

  int handle = -1;     // the file written: the new one, the earlier one, or a device
  int directory = -1;  // replacing: the directory of both names
  way written = way::as_it_comes;
  bool replaces_earlier = false;       // replacing: an earlier file has the name
  char leaf[path_capacity] = {};       // replacing: the name in `directory`
  char temporary[path_capacity] = {};  // replacing: the new file's name in `directory`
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

int open_at_retrying(int directory, const char* leaf, int flags, mode_t mode) noexcept {
  int fd;
  do {
    fd = ::openat(directory, leaf, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void close_if_open(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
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

// Opens the directory part of `path` (everything before its last slash, or
// the current directory) for the *at calls, and puts the rest in `leaf`.
// Returns the directory's descriptor, or -1.
int open_directory_of(const char* path, char* leaf) noexcept {
  char directory[output_file::path_capacity];
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::memcpy(directory, ".", 2);
  } else {
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    std::memcpy(directory, path, length);
    directory[length] = '\0';
  }
  if (!copy_path(leaf, slash == nullptr ? path : slash + 1) || leaf[0] == '\0') return -1;
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(O_PATH)
  // Needs no right to read the directory, only to search it.
  return open_retrying(directory, O_PATH | O_DIRECTORY, 0);
#else
  return open_retrying(directory, O_RDONLY | O_DIRECTORY, 0);
#endif
}

// Makes a new file in `file.directory` under a random name that no other
// file has, put in `file.temporary`, armed so that an ending signal removes
// it. Returns its descriptor, or -1 with errno set.
int create_temporary(output_file& file, mode_t mode) noexcept {
  for (int attempt = 0; attempt < VD_TEMPORARY_ATTEMPTS; ++attempt) {
    unsigned char random[VD_TEMPORARY_RANDOM_LENGTH];
    random_bytes(random, sizeof random);
    if (vd_temporary_name(file.temporary, output_file::path_capacity, file.leaf, random) == 0) {
      errno = ENAMETOOLONG;
      return -1;
    }
    hold_ending_signals();
    const int fd =
        open_at_retrying(file.directory, file.temporary, O_WRONLY | O_CREAT | O_EXCL, mode);
    const int error = errno;
    if (fd >= 0) arm_cleanup(file.directory, file.temporary);
    release_ending_signals();
    if (fd >= 0 || error != EEXIST) {
      errno = error;
      return fd;
    }
  }
  return -1;
}

// Whether a failure to make the new file says that no new file can go here
// (the directory takes none, or the name would be too long), so that the
// earlier file is written in place instead.
bool cannot_make_new_file_here(int error) noexcept {
  return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG;
}

void drop_temporary(output_file& file) noexcept {
  hold_ending_signals();
  ::unlinkat(file.directory, file.temporary, 0);
  disarm_cleanup();
  release_ending_signals();
  close_if_open(file.handle);
}

// Opens the named file itself, emptied first: a device, a FIFO, or what open
// alone can judge. What turns out to be a regular file is written at the
// finish, whole.
bool open_emptied(const char* name, output_file& file) noexcept {
  close_if_open(file.directory);
  const int fd = open_retrying(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  struct stat info;
  file.handle = fd;
  file.written =
      ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? way::in_place : way::as_it_comes;
  return true;
}

// The earlier regular file `file.leaf` of `file.directory`, to be written in
// place at the finish. False if it cannot be opened for writing.
bool open_in_place(output_file& file) noexcept {
  const int fd = open_at_retrying(file.directory, file.leaf, O_WRONLY | O_NOFOLLOW | O_NONBLOCK, 0);
  close_if_open(file.directory);
  if (fd < 0) return false;
  struct stat info;
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (!regular) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file.handle = fd;
  file.written = regular ? way::in_place : way::as_it_comes;
  return true;
}

// Gives the new file the earlier file's owner, group, permission bits,
// extended attributes and flags, exactly. False if any of them cannot be
// given.
bool take_over(int fd, int earlier_fd, const struct stat& earlier, bool privileged) noexcept {
  if (::fchown(fd, privileged ? earlier.st_uid : static_cast<uid_t>(-1), earlier.st_gid) != 0 ||
      ::fchmod(fd, earlier.st_mode & 07777) != 0 || !copy_extended_attributes(earlier_fd, fd) ||
      !copy_inode_flags(earlier_fd, fd)) {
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

// Flushes `directory`, so that a rename in it is on the disk. One that may be
// searched but not read, which cannot be opened to be flushed, has its whole
// file system flushed instead, through the renamed file `fd`.
bool sync_directory(int directory, int fd) noexcept {
#ifdef __EMSCRIPTEN__
  static_cast<void>(directory);
  static_cast<void>(fd);
  return true;
#else
  const int readable = open_at_retrying(directory, ".", O_RDONLY | O_DIRECTORY, 0);
  if (readable < 0) {
#ifdef __linux__
    return ::syncfs(fd) == 0;
#else
    static_cast<void>(fd);
    ::sync();
    return true;
#endif
  }
  // Some file systems cannot flush a directory; their renames are done.
  const bool synced = sync_retrying(readable) || errno == EINVAL || errno == EROFS;
  ::close(readable);
  return synced;
#endif
}

// Takes or gives back the write lock on the whole file, so that two saves
// that write one file in place never mix. A file system without locks just
// goes on.
void lock_whole_file(int fd, short type) noexcept {
#ifndef __EMSCRIPTEN__
  struct flock whole {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  while (::fcntl(fd, F_SETLKW, &whole) != 0 && errno == EINTR) {
  }
#else
  static_cast<void>(fd);
  static_cast<void>(type);
#endif
}

// Reserves room for `size` bytes in the file, so that a full disk fails
// before anything of the earlier content is lost. True if the room is there
// or the file system cannot say (then `reserved` is false).
bool reserve(int fd, std::size_t size, bool& reserved) noexcept {
  reserved = false;
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(FALLOC_FL_KEEP_SIZE)
  if (size == 0) {
    reserved = true;
    return true;
  }
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) {
    reserved = true;
    return true;
  }
  return errno == EOPNOTSUPP || errno == ENOSYS;
#else
  static_cast<void>(fd);
  static_cast<void>(size);
  return true;
#endif
}

// Writes `content` over the regular file `fd` from its start, cut to length,
// and flushes it, with the file locked and the ending signals held so that
// it is never left half overwritten by another save or by such a signal.
// With `must_reserve`, only where the room for it can be reserved first.
bool overwrite(int fd, const std::string& content, bool must_reserve) noexcept {
  lock_whole_file(fd, F_WRLCK);
  hold_ending_signals();
  bool reserved = false;
  bool done = reserve(fd, content.size(), reserved) && (reserved || !must_reserve);
  for (std::size_t at = 0; done && at < content.size();) {
    const ssize_t n =
        ::pwrite(fd, content.data() + at, content.size() - at, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    done = n > 0;
    if (done) at += static_cast<std::size_t>(n);
  }
  done = done && ::ftruncate(fd, static_cast<off_t>(content.size())) == 0 && sync_retrying(fd);
  release_ending_signals();
  lock_whole_file(fd, F_UNLCK);
  return done;
}

// The earlier file `leaf` of `directory`, overwritten with `content`.
bool overwrite_earlier(int directory, const char* leaf, const std::string& content,
                       bool must_reserve) noexcept {
  const int fd = open_at_retrying(directory, leaf, O_WRONLY | O_NOFOLLOW | O_NONBLOCK, 0);
  if (fd < 0) return false;
  struct stat info;
  bool done =
      ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && overwrite(fd, content, must_reserve);
  done = ::close(fd) == 0 && done;
  return done;
}

// Whether a refused rename leaves the file to be written in place: the
// directory forbids it (a sticky directory, a read-only one), the name is a
// mount point, or the new file is on another file system.
bool rename_refused(int error) noexcept {
  return error == EPERM || error == EACCES || error == EBUSY || error == EXDEV;
}

// A new file for a name that nothing has yet (`file.leaf` of the open
// `file.directory`). `name` is what the program asked for.
bool open_new(const char* name, output_file& file) noexcept {
  const int fd = create_temporary(file, 0666);
  if (fd < 0) return cannot_make_new_file_here(errno) && open_emptied(name, file);
  file.handle = fd;
  file.written = way::replacing;
  file.replaces_earlier = false;
  return true;
}

// The regular file that `name` leads to, `target`, by a path with no link in
// its last part.
bool open_existing(const char* name, const char* target, output_file& file) noexcept {
  file.directory = open_directory_of(target, file.leaf);
  if (file.directory < 0) return open_emptied(name, file);
  struct stat info;
  if (::fstatat(file.directory, file.leaf, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return open_new(name, file);
    return open_emptied(name, file);
  }
  if (!S_ISREG(info.st_mode)) return open_emptied(name, file);

    // An existing regular file must be writable; it is asked without opening
    // it for writing.
#ifdef __EMSCRIPTEN__
  if (::faccessat(file.directory, file.leaf, W_OK, 0) != 0) {
#else
  if (::faccessat(file.directory, file.leaf, W_OK, AT_EACCESS) != 0) {
#endif
    close_if_open(file.directory);
    return false;
  }
  // It is replaced only where the new file can be all the earlier one was: a
  // file of the user's own (or any, for root) with no other name, that can
  // be read for its attributes.
  const uid_t user = ::geteuid();
  if (info.st_nlink > 1 || (info.st_uid != user && user != 0)) return open_in_place(file);
  const int earlier =
      open_at_retrying(file.directory, file.leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
  if (earlier < 0) return open_in_place(file);
  struct stat seen;
  if (::fstat(earlier, &seen) != 0 || !S_ISREG(seen.st_mode) || seen.st_ino != info.st_ino ||
      seen.st_dev != info.st_dev || seen.st_nlink > 1 || (seen.st_uid != user && user != 0)) {
    ::close(earlier);
    return open_in_place(file);
  }
  if (refuses_overwrite(earlier)) {
    // Append-only or immutable: it cannot be written, in place or otherwise.
    ::close(earlier);
    close_if_open(file.directory);
    return false;
  }
  const int fd = create_temporary(file, 0600);
  if (fd < 0) {
    const int error = errno;
    ::close(earlier);
    if (cannot_make_new_file_here(error)) return open_in_place(file);
    close_if_open(file.directory);
    return false;
  }
  file.handle = fd;
  file.written = way::replacing;
  file.replaces_earlier = true;
  const bool taken_over = take_over(fd, earlier, seen, user == 0);
  ::close(earlier);
  if (!taken_over) {
    drop_temporary(file);
    return open_in_place(file);
  }
  return true;
}

// Where a link that leads nowhere points: its target, relative to the link's
// own directory, if that target is not a link too. False otherwise.
bool target_of_dangling_link(const char* name, char* target) noexcept {
  char link[output_file::path_capacity];
  const ssize_t length = ::readlink(name, link, sizeof link - 1);
  if (length <= 0) return false;
  link[length] = '\0';
  const char* slash = std::strrchr(name, '/');
  const std::size_t directory_length =
      link[0] == '/' || slash == nullptr ? 0 : static_cast<std::size_t>(slash - name) + 1;
  if (directory_length + static_cast<std::size_t>(length) >= output_file::path_capacity) {
    return false;
  }
  std::memcpy(target, name, directory_length);
  std::memcpy(target + directory_length, link, static_cast<std::size_t>(length) + 1);
  struct stat info;
  return ::lstat(target, &info) != 0 && errno == ENOENT;
}

bool open_into(const char* name, output_file& file) noexcept {
  char target[output_file::path_capacity];
  struct stat named;
  if (::lstat(name, &named) != 0) {
    // A missing name gets a new file; anything else is for open to judge.
    if (errno != ENOENT || !copy_path(target, name)) return open_emptied(name, file);
    file.directory = open_directory_of(target, file.leaf);
    if (file.directory < 0) return open_emptied(name, file);
    return open_new(name, file);
  }
  if (!S_ISLNK(named.st_mode)) {
    if (!copy_path(target, name)) return open_emptied(name, file);
    return open_existing(name, target, file);
  }
  // A link stays a link, and the file it leads to gets the design; a link
  // that leads nowhere makes that file.
  char* resolved = ::realpath(name, nullptr);
  if (resolved != nullptr) {
    const bool fits = copy_path(target, resolved);
    std::free(resolved);
    return fits ? open_existing(name, target, file) : open_emptied(name, file);
  }
  if (errno != ENOENT || !target_of_dangling_link(name, target)) return open_emptied(name, file);
  file.directory = open_directory_of(target, file.leaf);
  if (file.directory < 0) return open_emptied(name, file);
  return open_new(name, file);
}

bool finish(output_file& file) noexcept {
  switch (file.written) {
    case way::as_it_comes:
      return ::close(file.handle) == 0;
    case way::in_place: {
      const bool done = !file.failed && overwrite(file.handle, file.content, false);
      return ::close(file.handle) == 0 && done;
    }
    case way::replacing:
      break;
  }
  const bool written = !file.failed &&
                       write_all_to(file.handle, file.content.data(), file.content.size()) &&
                       sync_retrying(file.handle);
  const int write_error = errno;
  if (!written) {
    drop_temporary(file);
    // A disk with no room for a second copy may still take the design over
    // the earlier one, where that room can be reserved first.
    return file.replaces_earlier && !file.failed &&
           (write_error == ENOSPC || write_error == EDQUOT) &&
           overwrite_earlier(file.directory, file.leaf, file.content, true);
  }
  if (::renameat(file.directory, file.temporary, file.directory, file.leaf) == 0) {
    disarm_cleanup();
    // The design is in place; a failure to flush the directory is still a
    // failure to save it for sure.
    const bool synced = sync_directory(file.directory, file.handle);
    const bool closed = ::close(file.handle) == 0;
    file.handle = -1;
    return synced && closed;
  }
  const int rename_error = errno;
  drop_temporary(file);
  // The new file may not take the name: the earlier file gets the whole
  // design in place.
  return file.replaces_earlier && rename_refused(rename_error) &&
         overwrite_earlier(file.directory, file.leaf, file.content, false);
}

}  // namespace

output_file* open_output(const char* name) noexcept {
  output_file* file = new (std::nothrow) output_file;
  if (file != nullptr && !open_into(name, *file)) {
    close_if_open(file->directory);
    delete file;
    file = nullptr;
  }
  return file;
}

bool writes_as_it_comes(const output_file& file) noexcept {
  return file.written == way::as_it_comes;
}

bool write_output(output_file& file, const char* data, std::size_t size) noexcept {
  if (file.written == way::as_it_comes) return write_all_to(file.handle, data, size);
  try {
    file.content.append(data, size);
  } catch (const std::bad_alloc&) {
    file.failed = true;
    return false;
  }
  return true;
}

bool finish_output(output_file* file) noexcept {
  const bool done = finish(*file);
  close_if_open(file->directory);
  delete file;
  return done;
}

void abandon_output(output_file* file) noexcept {
  if (file->written == way::replacing) {
    drop_temporary(*file);
  } else {
    close_if_open(file->handle);
  }
  close_if_open(file->directory);
  delete file;
}

}  // namespace platform
