// The design file on POSIX systems, also used by the web edition, whose C
// library gives it the same calls on a file system in memory or on
// Node.js's. This file gathers the facts a save decides on and carries out
// its steps (platform.h); it decides nothing itself.
//
// The name is opened once, as a writer in place opens it (links followed,
// O_CREAT), so that the system judges whether it may be written. Every
// later step works on that descriptor and on the directory found to hold
// its name: no name is looked up again to decide, and nothing is removed or
// changed by a path.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/random.h>
#define VD_LINUX_FILES 1
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/posix_save.h"
#include "platform/temporary_name.h"

namespace platform {

struct save_file {
  static constexpr std::size_t path_capacity = 4096;

  int handle = -1;     // the named file, opened as a writer in place opens it
  int reader = -1;     // the same file, opened for reading, or -1
  int directory = -1;  // the directory that holds its name, or -1
  int listing = -1;    // the same directory opened for reading (to flush it), or -1
  int fresh = -1;      // the new file
  bool named = false;  // the new file has the name `temporary`
  bool regular = false;
  struct stat earlier {};
  kept_attributes kept;
  char leaf[path_capacity] = {};
  char temporary[path_capacity] = {};
  bool root = false;  // the user may give any owner
};

namespace {

constexpr int kMadeSlot = 0;
constexpr int kNamedSlot = 1;

int open_at(int directory, const char* path, int flags, mode_t mode) noexcept {
  int fd;
  do {
    fd = ::openat(directory, path, flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void close_if_open(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool same_file(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Random bytes for a new file's name: from the system where it has them,
// otherwise from the clock and the process.
void random_bytes(unsigned char* out, std::size_t size) noexcept {
#ifdef VD_LINUX_FILES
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

// The path the system has for the descriptor `fd` (Linux), or where `name`
// leads in `directory`, or `name` itself.
bool path_of(int fd, const char* name, char* path) noexcept {
#ifdef VD_LINUX_FILES
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = ::readlinkat(AT_FDCWD, link, path, save_file::path_capacity - 1);
  if (length > 0 && path[0] == '/') {
    path[length] = '\0';
    return true;
  }
#else
  static_cast<void>(fd);
  // Links followed; checked against the descriptor by the caller.
  if (std::strlen(name) < save_file::path_capacity && ::realpath(name, path) != nullptr) {
    return true;
  }
#endif
  const std::size_t name_length = std::strlen(name);
  if (name_length >= save_file::path_capacity) return false;
  std::memcpy(path, name, name_length + 1);
  return true;
}

// Opens `path` as a directory to hold: for searching only, where the system
// can.
int open_directory(const char* path) noexcept {
#if defined(VD_LINUX_FILES) && defined(O_PATH)
  return open_at(AT_FDCWD, path, O_PATH | O_DIRECTORY, 0);
#else
  return open_at(AT_FDCWD, path, O_RDONLY | O_DIRECTORY, 0);
#endif
}

// A name that is a link: the directory that holds the name of the file it
// leads to, `file.handle`, found by its path, with the name found there to
// be that very file.
bool hold_linked_directory(save_file& file, const char* name) noexcept {
  char path[save_file::path_capacity];
  if (!path_of(file.handle, name, path)) return false;
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return false;
  std::memcpy(file.leaf, slash + 1, std::strlen(slash + 1) + 1);
  *slash = '\0';
  close_if_open(file.directory);
  file.directory = open_directory(slash == path ? "/" : path);
  struct stat found;
  return file.leaf[0] != '\0' && file.directory >= 0 &&
         ::fstatat(file.directory, file.leaf, &found, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(found, file.earlier);
}

// Opens the name in the held directory as a writer in place opens it: made
// for certain where the name had nothing (O_EXCL); otherwise with O_CREAT,
// so that the system judges the file as it would judge `echo >`. Only a
// name that is a link is followed.
int open_named(save_file& file, int extra, bool& made, bool& linked) noexcept {
  constexpr int kWriter = O_WRONLY | O_CREAT;
  int fd = open_at(file.directory, file.leaf, kWriter | O_EXCL | extra, 0);
  made = fd >= 0;
  if (fd < 0 && errno == EEXIST)
    fd = open_at(file.directory, file.leaf, kWriter | O_NOFOLLOW | extra, 0);
  linked = fd < 0 && errno == ELOOP;
  if (linked) fd = open_at(file.directory, file.leaf, kWriter | extra, 0);
  return fd;
}

// Holds the current directory, opens the name in it and gathers what the
// table decides on. The ending signals are held from the open until a file
// it made has its cleanup armed.
save_facts gather(const char* name, save_file& file) noexcept {
  save_facts seen;
  file.directory = open_directory(".");
  const std::size_t length = std::strlen(name);
  if (file.directory < 0 || length >= save_file::path_capacity) return seen;
  std::memcpy(file.leaf, name, length + 1);
  bool made = false;
  bool linked = false;
  hold_ending_signals();
  file.handle = open_named(file, O_NONBLOCK, made, linked);
  if (file.handle < 0 && errno == ENXIO) {
    // A FIFO with no reader yet: waited for as a writer in place waits, with
    // the signals free, since it is nothing the open can have made.
    release_ending_signals();
    file.handle = open_named(file, 0, made, linked);
    hold_ending_signals();
  }
  seen.opened = file.handle >= 0;
  if (seen.opened && ::fstat(file.handle, &file.earlier) == 0) {
    file.regular = S_ISREG(file.earlier.st_mode);
    seen.kind = file.regular ? file_kind::regular : file_kind::other;
  }
  if (seen.kind == file_kind::other) {
    ::fcntl(file.handle, F_SETFL, ::fcntl(file.handle, F_GETFL) & ~O_NONBLOCK);
  }
  const uid_t user = ::geteuid();
  file.root = user == 0;
  if (seen.kind == file_kind::regular) {
    // What the open made through a link cannot be known for certain: a file
    // there that is empty, of the user's own and open to nobody counts as it.
    seen.made =
        made || (linked && file.earlier.st_size == 0 && (file.earlier.st_mode & 07777) == 0 &&
                 file.earlier.st_uid == user && file.earlier.st_nlink == 1);
    seen.directory_held = !linked || hold_linked_directory(file, name);
    if (seen.made && seen.directory_held) {
      arm_cleanup(kMadeSlot, file.directory, file.leaf, file.earlier.st_dev, file.earlier.st_ino);
    }
    seen.directory_held = seen.directory_held && takes_renames(file.directory);
    if (seen.directory_held) file.listing = open_at(file.directory, ".", O_RDONLY | O_DIRECTORY, 0);
  }
  release_ending_signals();
  // Another save may have replaced the file since the open: its name is gone.
  seen.passing = seen.kind == file_kind::regular && file.earlier.st_nlink == 0;
  if (seen.kind == file_kind::regular && !seen.made) {
    seen.facts_held = read_attributes(file.handle, file.kept);
    seen.one_name = file.earlier.st_nlink == 1;
    seen.own = file.earlier.st_uid == user || file.root;
  }
  return seen;
}

// How the system's refusal `error` of the new file or its name ends the
// step: refused where this directory, mount or file system takes no new
// file here, failed where the system is short of something.
step step_after(int error) noexcept {
  const bool here = error == EACCES || error == EPERM || error == EROFS || error == EBUSY ||
                    error == EXDEV || error == ENAMETOOLONG || error == EOPNOTSUPP ||
                    error == EMLINK;
  return here ? step::refused : step::failed;
}

// Gives the new file the name `file.temporary`, a random one that no other
// file has. With the ending signals held.
bool name_fresh(save_file& file, bool create, mode_t mode) noexcept {
  for (int attempt = 0; attempt < VD_TEMPORARY_ATTEMPTS; ++attempt) {
    unsigned char random[VD_TEMPORARY_RANDOM_LENGTH];
    random_bytes(random, sizeof random);
    if (vd_temporary_name(file.temporary, save_file::path_capacity, file.leaf, random) == 0) {
      errno = ENAMETOOLONG;
      return false;
    }
    if (create) {
      file.fresh = open_at(file.directory, file.temporary, O_WRONLY | O_CREAT | O_EXCL, mode);
      file.named = file.fresh >= 0;
    } else {
#ifdef VD_LINUX_FILES
      char link[32];
      std::snprintf(link, sizeof link, "/proc/self/fd/%d", file.fresh);
      file.named = ::linkat(AT_FDCWD, link, file.directory, file.temporary, AT_SYMLINK_FOLLOW) == 0;
#endif
    }
    // A file made under its name is removed by an ending signal; one named
    // by linkat is renamed with the signals still held.
    struct stat info;
    if (create && file.named && ::fstat(file.fresh, &info) == 0) {
      arm_cleanup(kNamedSlot, file.directory, file.temporary, info.st_dev, info.st_ino);
    }
    if (file.named || errno != EEXIST) return file.named;
  }
  return false;
}

// Makes the new file in the held directory: with no name (O_TMPFILE) where
// the system can, otherwise under a random name. `mode` is what a new file
// of the name would get (made), or none (replaced: its bits come later).
bool make_fresh(save_file& file, mode_t mode) noexcept {
#if defined(VD_LINUX_FILES) && defined(O_TMPFILE)
  file.fresh = open_at(file.directory, ".", O_WRONLY | O_TMPFILE, mode);
  if (file.fresh >= 0 || !(errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    return file.fresh >= 0;
  }
#endif
  hold_ending_signals();
  const bool made = name_fresh(file, true, mode);
  const int error = errno;
  release_ending_signals();
  errno = error;
  return made;
}

// Gives the new file the earlier file's owner, group, extended attributes,
// bits and flags, exactly: the bits last, after any inherited ACL is gone.
bool take_over(const save_file& file) noexcept {
  const struct stat& earlier = file.earlier;
  if (::fchown(file.fresh, file.root ? earlier.st_uid : static_cast<uid_t>(-1), earlier.st_gid) !=
          0 ||
      !give_attributes(file.fresh, file.kept) ||
      ::fchmod(file.fresh, earlier.st_mode & 07777) != 0) {
    return false;
  }
  struct stat now;
  return ::fstat(file.fresh, &now) == 0 && now.st_uid == earlier.st_uid &&
         now.st_gid == earlier.st_gid && (now.st_mode & 07777) == (earlier.st_mode & 07777);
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

// Asks for the write lock on the whole file, or gives it back.
int lock_whole_file(int fd, short type) noexcept {
  struct flock whole {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  return ::fcntl(fd, F_SETLK, &whole);
}

// Whether a file of `size` bytes is within the process's file size limit.
bool within_size_limit(std::size_t size) noexcept {
  struct rlimit limit;
  return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
         size <= limit.rlim_cur;
}

// Reserves room for `size` bytes, so that a full disk fails before anything
// of the earlier content is lost, where the file system can say.
bool reserve(int fd, std::size_t size) noexcept {
#if defined(VD_LINUX_FILES) && defined(FALLOC_FL_KEEP_SIZE)
  if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
    return errno == EOPNOTSUPP || errno == ENOSYS;
  }
#else
  static_cast<void>(fd);
  static_cast<void>(size);
#endif
  return true;
}

}  // namespace

save_file* look(const char* name, save_facts& seen) noexcept {
  save_file* file = new (std::nothrow) save_file;
  if (file != nullptr) seen = gather(name, *file);
  return file;
}

bool open_reader(save_file& file) noexcept {
  if (file.reader < 0 && file.regular) {
#ifdef VD_LINUX_FILES
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", file.handle);
    file.reader = open_at(AT_FDCWD, link, O_RDONLY, 0);
#else
    file.reader = open_at(file.directory, file.leaf, O_RDONLY | O_NONBLOCK, 0);
#endif
    struct stat info;
    if (file.reader >= 0 && (::fstat(file.reader, &info) != 0 || !same_file(info, file.earlier)))
      close_if_open(file.reader);
  }
  return file.reader >= 0;
}

bool write_through(save_file& file, const char* data, std::size_t size) noexcept {
  return write_all_to(file.handle, data, size);
}

bool close_through(save_file& file) noexcept {
  const bool closed = ::close(file.handle) == 0;
  file.handle = -1;
  return closed;
}

step make_new(save_file& file, bool replacing) noexcept {
  const bool made = make_fresh(file, replacing ? 0 : 0666) && (!replacing || take_over(file));
  return made ? step::done : step_after(errno);
}

bool write_new(save_file& file, const char* data, std::size_t size) noexcept {
  return write_all_to(file.fresh, data, size) && sync_retrying(file.fresh);
}

step lock(save_file& file) noexcept {
  if (lock_whole_file(file.handle, F_WRLCK) != 0 && errno != ENOLCK && errno != EOPNOTSUPP)
    return errno == EAGAIN || errno == EACCES || errno == EINTR ? step::busy : step::failed;
  hold_ending_signals();
  return step::done;
}

void unlock(save_file& file) noexcept {
  release_ending_signals();
  lock_whole_file(file.handle, F_UNLCK);
}

void pause() noexcept {
  const struct timespec moment = {0, 10'000'000L};
  ::nanosleep(&moment, nullptr);
}

step put_new(save_file& file) noexcept {
  const bool unnamed = !file.named;  // made with no name: named here, with the signals held
  const bool renamed = (file.named || name_fresh(file, false, 0)) &&
                       ::renameat(file.directory, file.temporary, file.directory, file.leaf) == 0;
  const step after = renamed ? step::done : step_after(errno);
  if (!renamed && unnamed && file.named) {
    // The name given here, which no signal would take away, goes at once.
    file.named = ::unlinkat(file.directory, file.temporary, 0) != 0;
  }
  if (!renamed) return after;
  file.named = false;
  disarm_cleanup(kNamedSlot);
  disarm_cleanup(kMadeSlot);
  return step::done;
}

// A directory that may be searched but not read has its whole file system
// flushed instead.
bool flush_directory(save_file& file) noexcept {
#ifdef __EMSCRIPTEN__
  static_cast<void>(file);
  return true;
#else
  if (file.listing < 0) {
#ifdef __linux__
    return ::syncfs(file.fresh) == 0;
#else
    ::sync();
    return true;
#endif
  }
  // Some file systems cannot flush a directory; their renames are done.
  return sync_retrying(file.listing) || errno == EINVAL || errno == EROFS;
#endif
}

bool drop_new(save_file& file) noexcept {
  hold_ending_signals();
  const bool dropped = !file.named || ::unlinkat(file.directory, file.temporary, 0) == 0;
  file.named = false;
  disarm_cleanup(kNamedSlot);
  release_ending_signals();
  close_if_open(file.fresh);
  return dropped;
}

void drop_made(save_file& file) noexcept {
  hold_ending_signals();
  remove_if_still(file.directory, file.leaf, file.earlier.st_dev, file.earlier.st_ino);
  disarm_cleanup(kMadeSlot);
  release_ending_signals();
}

bool name_gone(save_file& file) noexcept {
  struct stat now;
  return ::fstat(file.handle, &now) == 0 && now.st_nlink == 0;
}

bool read_back(save_file& file, std::size_t size, std::string& earlier) noexcept {
  struct stat now;
  if (!within_size_limit(size) || !reserve(file.handle, size) || ::fstat(file.reader, &now) != 0)
    return false;
  try {
    earlier.assign(static_cast<std::size_t>(now.st_size), '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t at = 0; at < earlier.size();) {
    const ssize_t n =
        ::pread(file.reader, &earlier[at], earlier.size() - at, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_at_start(save_file& file, const char* data, std::size_t size) noexcept {
  for (std::size_t at = 0; at < size;) {
    const ssize_t n = ::pwrite(file.handle, data + at, size - at, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return ::ftruncate(file.handle, static_cast<off_t>(size)) == 0 && sync_retrying(file.handle);
}

void release(save_file* file) noexcept {
  // Nothing of this record is left for a signal to act on.
  disarm_cleanup(kMadeSlot);
  disarm_cleanup(kNamedSlot);
  // A disk file's design was flushed before its close, which can lose
  // nothing more.
  for (int* fd : {&file->handle, &file->fresh, &file->reader, &file->listing, &file->directory})
    close_if_open(*fd);
  delete file;
}

}  // namespace platform
