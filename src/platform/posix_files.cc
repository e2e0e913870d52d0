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
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/random.h>
#endif

#include <cerrno>
#include <cstdint>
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
  char created[path_capacity] = {};    // in place: the file this save made, if it made one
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

// Opens the named file itself, following links as the system does, with
// its protections: a device, a FIFO, or what open alone can judge. Nothing
// is emptied: what turns out to be a regular file is written at the finish,
// whole. `made` names the file that open is to make, if it is missing, so
// that a save that fails can take it away again.
bool open_named(const char* name, output_file& file, const char* made = nullptr) noexcept {
  close_if_open(file.directory);
  const int fd = open_retrying(name, O_WRONLY | O_CREAT, 0666);
  if (fd < 0) return false;
  struct stat info;
  file.handle = fd;
  file.written =
      ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? way::in_place : way::as_it_comes;
  if (made != nullptr && file.written == way::in_place && info.st_size == 0) {
    copy_path(file.created, made);
  }
  return true;
}

// Takes away the file that a failed save made, if it is still the one.
void remove_made_file(output_file& file) noexcept {
  struct stat made;
  struct stat written;
  if (file.created[0] != '\0' && ::stat(file.created, &made) == 0 &&
      ::fstat(file.handle, &written) == 0 && made.st_dev == written.st_dev &&
      made.st_ino == written.st_ino && made.st_size == 0) {
    ::unlink(file.created);
  }
}

// Opens `leaf` of `directory` to be overwritten: for reading too where it
// may be read, so that a failed overwrite can put its content back.
int open_for_overwrite(int directory, const char* leaf) noexcept {
  const int fd = open_at_retrying(directory, leaf, O_RDWR | O_NOFOLLOW | O_NONBLOCK, 0);
  if (fd >= 0 || errno != EACCES) return fd;
  return open_at_retrying(directory, leaf, O_WRONLY | O_NOFOLLOW | O_NONBLOCK, 0);
}

// The earlier regular file `file.leaf` of `file.directory`, to be written in
// place at the finish. False if it cannot be opened for writing.
bool open_in_place(output_file& file) noexcept {
  const int fd = open_for_overwrite(file.directory, file.leaf);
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
  if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
#endif
  // The blocks the file has already may hold it.
  struct stat info;
  reserved = ::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_blocks) * 512 >= size;
  return true;
}

// Whether a file of `size` bytes is within the process's file size limit.
bool within_size_limit(std::size_t size) noexcept {
  struct rlimit limit;
  return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
         size <= limit.rlim_cur;
}

// What the file holds now, for putting it back if the overwrite fails; false
// if it cannot be read (a file that may only be written).
bool read_back(int fd, std::string& held) noexcept {
  struct stat info;
  if (::fstat(fd, &info) != 0 || info.st_size < 0) return false;
  try {
    held.assign(static_cast<std::size_t>(info.st_size), '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t at = 0; at < held.size();) {
    const ssize_t n = ::pread(fd, &held[at], held.size() - at, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_at_start(int fd, const std::string& content) noexcept {
  for (std::size_t at = 0; at < content.size();) {
    const ssize_t n =
        ::pwrite(fd, content.data() + at, content.size() - at, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return ::ftruncate(fd, static_cast<off_t>(content.size())) == 0;
}

// Writes `content` over the regular file `fd` from its start, cut to length,
// and flushes it, with the file locked and the ending signals held so that
// it is never left half overwritten by another save or by such a signal. A
// write that fails partway puts the earlier content back, where the file
// could be read for it. With `must_reserve`, only where the room for it can
// be reserved first.
bool overwrite(int fd, const std::string& content, bool must_reserve) noexcept {
  if (!within_size_limit(content.size())) return false;
  lock_whole_file(fd, F_WRLCK);
  hold_ending_signals();
  bool reserved = false;
  bool done = reserve(fd, content.size(), reserved) && (reserved || !must_reserve);
  if (done) {
    std::string earlier;
    const bool can_put_back = read_back(fd, earlier);
    done = write_at_start(fd, content);
    if (!done && can_put_back) write_at_start(fd, earlier);
    done = done && sync_retrying(fd);
  }
  release_ending_signals();
  lock_whole_file(fd, F_UNLCK);
  return done;
}

// The earlier file `leaf` of `directory`, overwritten with `content`.
bool overwrite_earlier(int directory, const char* leaf, const std::string& content,
                       bool must_reserve) noexcept {
  const int fd = open_for_overwrite(directory, leaf);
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
  if (fd < 0) return cannot_make_new_file_here(errno) && open_named(name, file, name);
  file.handle = fd;
  file.written = way::replacing;
  file.replaces_earlier = false;
  return true;
}

// The regular file that `name` leads to, `target`, by a path with no link in
// its last part. Through a link, `expected` is the file the system itself
// led to: a file that is not that one (a link changed meanwhile) is not
// saved. A name that is no regular file any more is not saved either.
bool open_existing(const char* name, const char* target, const struct stat* expected,
                   output_file& file) noexcept {
  file.directory = open_directory_of(target, file.leaf);
  if (file.directory < 0) return open_named(name, file);
  struct stat info;
  if (::fstatat(file.directory, file.leaf, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode) ||
      (expected != nullptr &&
       (info.st_dev != expected->st_dev || info.st_ino != expected->st_ino))) {
    close_if_open(file.directory);
    return false;
  }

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

// The missing file at the end of the links from `name`, each relative to
// its own link's directory. False if the links do not end at a missing file.
bool end_of_dangling_links(const char* name, char* target) noexcept {
  if (!copy_path(target, name)) return false;
  for (int hop = 0; hop < 40; ++hop) {
    char link[output_file::path_capacity];
    const ssize_t length = ::readlink(target, link, sizeof link - 1);
    if (length < 0) return errno == ENOENT;
    if (length == 0) return false;
    link[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    const std::size_t directory_length =
        link[0] == '/' || slash == nullptr ? 0 : static_cast<std::size_t>(slash - target) + 1;
    if (directory_length + static_cast<std::size_t>(length) >= output_file::path_capacity) {
      return false;
    }
    std::memmove(target + directory_length, link, static_cast<std::size_t>(length) + 1);
  }
  return false;
}

bool open_into(const char* name, output_file& file) noexcept {
  char target[output_file::path_capacity];
  struct stat named;
  if (::lstat(name, &named) != 0) {
    // A missing name gets a new file; anything else is for open to judge.
    if (errno != ENOENT || !copy_path(target, name)) return open_named(name, file);
    file.directory = open_directory_of(target, file.leaf);
    if (file.directory < 0) return open_named(name, file, name);
    return open_new(name, file);
  }
  if (!S_ISLNK(named.st_mode)) {
    if (!S_ISREG(named.st_mode) || !copy_path(target, name)) return open_named(name, file);
    return open_existing(name, target, nullptr, file);
  }
  // A link stays a link, and the file it leads to gets the design, if the
  // system lets this user follow it (a link of another user in a sticky
  // directory may be refused); a link that leads nowhere makes that file.
  struct stat led_to;
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(O_PATH)
  const int probe = open_retrying(name, O_PATH, 0);
  const bool followed = probe >= 0 && ::fstat(probe, &led_to) == 0;
  const int error = errno;
  if (probe >= 0) ::close(probe);
  errno = error;
#else
  const bool followed = ::stat(name, &led_to) == 0;
#endif
  if (!followed) {
    if (errno != ENOENT || !end_of_dangling_links(name, target)) return false;
    return open_named(name, file, target);
  }
  if (!S_ISREG(led_to.st_mode)) return open_named(name, file);
  char* resolved = ::realpath(name, nullptr);
  const bool fits = resolved != nullptr && copy_path(target, resolved);
  std::free(resolved);
  return fits ? open_existing(name, target, &led_to, file) : open_named(name, file);
}

bool finish(output_file& file) noexcept {
  switch (file.written) {
    case way::as_it_comes:
      return ::close(file.handle) == 0;
    case way::in_place: {
      const bool done = !file.failed && overwrite(file.handle, file.content, false);
      if (!done) remove_made_file(file);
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
    if (file->written == way::in_place) remove_made_file(*file);
    close_if_open(file->handle);
  }
  close_if_open(file->directory);
  delete file;
}

}  // namespace platform
