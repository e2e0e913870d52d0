// The design file on POSIX systems, also used by the web edition, whose C
// library gives it the same calls on a file system in memory or on
// Node.js's. This file gathers the facts a save decides on and carries out
// its steps (platform.h); it decides nothing itself.
//
// The name is opened once, as a writer in place opens it (links followed,
// O_CREAT), so that the system judges whether it may be written. Every
// later step works on that descriptor and on the directory found to hold
// its name: the name is looked up again only there, to read the file back
// and to ask whether it is still that file's, and nothing is removed or
// changed by a path.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#define VD_LINUX_FILES 1
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <utility>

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
  bool made = false;  // the open made the file
  struct stat earlier {};
  kept_attributes kept;
  char leaf[path_capacity] = {};
  char temporary[path_capacity] = {};
  bool root = false;  // the user may give any owner
};

namespace {

constexpr int kMadeSlot = 0;
constexpr int kNamedSlot = 1;

// The errors a save meets, by what they mean to it; any other is a failure.
// An emulator that does not know a call says ENOSYS.
constexpr struct {
  answer means;
  int errors[8];
} kMeanings[] = {
    {answer::again, {EINTR, ERANGE}},
    {answer::busy, {EAGAIN, EWOULDBLOCK}},
    {answer::none_here, {ENOTTY, ENOSYS, EINVAL, EOPNOTSUPP, ENOTSUP, ENOLCK, ENODATA, EISDIR}},
    {answer::taken, {EEXIST}},
    {answer::linked, {ELOOP}},
    {answer::unready, {ENXIO}},
    {answer::refused, {EACCES, EPERM, EROFS, EBUSY, EXDEV, ENAMETOOLONG, EMLINK}},
};

// How a step ends whose call answered `a`: refused where the file system
// has no such thing here either.
step step_of(answer a) noexcept {
  if (a == answer::done) return step::done;
  if (a == answer::busy || a == answer::again) return step::busy;
  return a == answer::refused || a == answer::none_here ? step::refused : step::failed;
}

// Opens `path` in `directory`, again where the open was interrupted, and
// says what the system answered in `result`.
int open_at(int directory, const char* path, int flags, mode_t mode = 0,
            answer* result = nullptr) noexcept {
  int fd;
  answer opened;
  do {
    fd = ::openat(directory, path, flags | O_CLOEXEC | O_NOCTTY, mode);
    opened = said(fd >= 0);
  } while (opened == answer::again);
  if (result != nullptr) *result = opened;
  return fd;
}

void close_if_open(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool same_file(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name under /proc of the descriptor `fd` (Linux), written out here: the
// C library's formatting would be the largest part of the web page's program.
void proc_name(int fd, char (&name)[32]) noexcept {
  constexpr char kPrefix[] = "/proc/self/fd/";
  char digits[12];
  int count = 0;
  auto value = static_cast<unsigned>(fd);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::memcpy(name, kPrefix, sizeof kPrefix - 1);
  char* at = name + sizeof kPrefix - 1;
  while (count > 0) *at++ = digits[--count];
  *at = '\0';
}

// Opens `path` as a directory to hold: for searching only, where the system
// can.
int open_directory(const char* path) noexcept {
#if defined(VD_LINUX_FILES) && defined(O_PATH)
  return open_at(AT_FDCWD, path, O_PATH | O_DIRECTORY);
#else
  return open_at(AT_FDCWD, path, O_RDONLY | O_DIRECTORY);
#endif
}

// A name that is a link: the directory that holds the name of the file it
// leads to, `file.handle`, found by the path the system has for it (with
// /proc) or else where `name` leads, with the name found there to be that
// very file. Where it is not found, no directory is held.
bool hold_linked_directory(save_file& file, const char* name) noexcept {
  char path[save_file::path_capacity];
  char link[32];
  proc_name(file.handle, link);
  const ssize_t length = ::readlinkat(AT_FDCWD, link, path, sizeof path - 1);
  close_if_open(file.directory);
  if (length > 0 && path[0] == '/') {
    path[length] = '\0';
  } else if (std::strlen(name) >= sizeof path || ::realpath(name, path) == nullptr) {
    return false;
  }
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr || slash[1] == '\0') return false;
  std::memcpy(file.leaf, slash + 1, std::strlen(slash + 1) + 1);
  *slash = '\0';
  file.directory = open_directory(slash == path ? "/" : path);
  struct stat found;
  if (file.directory >= 0 &&
      ::fstatat(file.directory, file.leaf, &found, AT_SYMLINK_NOFOLLOW) == 0 &&
      same_file(found, file.earlier))
    return true;
  close_if_open(file.directory);
  return false;
}

// Opens the name in the held directory as a writer in place opens it: made
// for certain where the name had nothing (O_EXCL); otherwise with O_CREAT,
// so that the system judges the file as it would judge `echo >`. Only a
// name that is a link is followed. `result` is what the last open answered.
int open_named(save_file& file, int extra, bool& linked, answer& result) noexcept {
  constexpr int kWriter = O_WRONLY | O_CREAT;
  int fd = open_at(file.directory, file.leaf, kWriter | O_EXCL | extra, 0, &result);
  file.made = fd >= 0;
  if (result == answer::taken)
    fd = open_at(file.directory, file.leaf, kWriter | O_NOFOLLOW | extra, 0, &result);
  linked = result == answer::linked;
  if (linked) fd = open_at(file.directory, file.leaf, kWriter | extra, 0, &result);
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
  bool linked = false;
  answer opened = answer::failed;
  hold_ending_signals();
  file.handle = open_named(file, O_NONBLOCK, linked, opened);
  if (opened == answer::unready) {
    // A FIFO with no reader yet: waited for as a writer in place waits, with
    // the signals free, since it is nothing the open can have made.
    release_ending_signals();
    file.handle = open_named(file, 0, linked, opened);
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
    file.made =
        file.made || (linked && file.earlier.st_size == 0 && (file.earlier.st_mode & 07777) == 0 &&
                      file.earlier.st_uid == user && file.earlier.st_nlink == 1);
    seen.directory_held = !linked || hold_linked_directory(file, name);
    if (file.made && seen.directory_held) {
      arm_cleanup(kMadeSlot, file.directory, file.leaf, file.earlier.st_dev, file.earlier.st_ino);
    }
    seen.directory_held = seen.directory_held && takes_renames(file.directory);
    if (seen.directory_held) file.listing = open_at(file.directory, ".", O_RDONLY | O_DIRECTORY);
  }
  release_ending_signals();
  seen.made = file.made;
  // Another save may have replaced the file since the open, which left it
  // without a name; or a lease another holds on it is being broken.
  seen.passing =
      opened == answer::busy || (seen.kind == file_kind::regular && file.earlier.st_nlink == 0);
  if (seen.kind == file_kind::regular && !seen.made) {
    seen.facts_held = read_attributes(file.handle, file.kept);
    seen.one_name = file.earlier.st_nlink == 1;
    seen.own = file.earlier.st_uid == user || file.root;
  }
  return seen;
}

// Gives the new file the name `file.temporary`, a random one that no other
// file has: made under it (`create`), or, made with none, linked to it. With
// the ending signals held.
answer name_fresh(save_file& file, bool create, mode_t mode) noexcept {
  answer named = answer::taken;
  for (int attempt = 0; attempt < VD_TEMPORARY_ATTEMPTS && named == answer::taken; ++attempt) {
    unsigned char random[VD_TEMPORARY_RANDOM_LENGTH];
    if (::getentropy(random, sizeof random) != 0) return said(false);
    if (vd_temporary_name(file.temporary, save_file::path_capacity, file.leaf, random) == 0)
      return answer::refused;
    if (create) {
      file.fresh =
          open_at(file.directory, file.temporary, O_WRONLY | O_CREAT | O_EXCL, mode, &named);
    } else {
      char link[32];
      proc_name(file.fresh, link);
      named =
          said(::linkat(AT_FDCWD, link, file.directory, file.temporary, AT_SYMLINK_FOLLOW) == 0);
    }
    file.named = named == answer::done;
    // A file made under its name is removed by an ending signal; one named
    // by linkat is renamed with the signals still held.
    struct stat info;
    if (create && file.named && ::fstat(file.fresh, &info) == 0) {
      arm_cleanup(kNamedSlot, file.directory, file.temporary, info.st_dev, info.st_ino);
    }
  }
  return named;
}

// Makes the new file in the held directory: with no name (O_TMPFILE) where
// the system can give it one later (through /proc), otherwise under a random
// name. `mode` is what a new file of the name would get (made), or none
// (replaced: its bits come later).
answer make_fresh(save_file& file, mode_t mode) noexcept {
#if defined(VD_LINUX_FILES) && defined(O_TMPFILE)
  answer unnamed;
  file.fresh = open_at(file.directory, ".", O_WRONLY | O_TMPFILE, mode, &unnamed);
  char link[32];
  proc_name(file.fresh, link);
  if (unnamed == answer::done && ::faccessat(AT_FDCWD, link, F_OK, 0) == 0) return unnamed;
  close_if_open(file.fresh);
  if (unnamed != answer::done && unnamed != answer::none_here) return unnamed;
#endif
  hold_ending_signals();
  const answer made = name_fresh(file, true, mode);
  release_ending_signals();
  return made;
}

// Gives the new file the earlier file's owner, group, extended attributes,
// bits and flags, exactly: the bits last, after any inherited ACL is gone.
// Refused where the file system takes an owner, group or bits it does not
// keep.
answer take_over(const save_file& file) noexcept {
  const struct stat& earlier = file.earlier;
  const uid_t owner = file.root ? earlier.st_uid : static_cast<uid_t>(-1);
  answer given = said(::fchown(file.fresh, owner, earlier.st_gid) == 0);
  if (given == answer::done) given = give_attributes(file.fresh, file.kept);
  struct stat now {};
  const mode_t bits = earlier.st_mode & 07777;
  if (given == answer::done)
    given = said(::fchmod(file.fresh, bits) == 0 && ::fstat(file.fresh, &now) == 0);
  if (given != answer::done) return given;
  const bool owned = now.st_uid == earlier.st_uid && now.st_gid == earlier.st_gid;
  return owned && (now.st_mode & 07777) == bits ? answer::done : answer::refused;
}

// `call(at)` made for what is left from `at` until `size` bytes are done,
// again where it was interrupted. False if a call failed or did nothing.
template <typename Call>
bool whole(std::size_t size, Call call) noexcept {
  for (std::size_t at = 0; at < size;) {
    const ssize_t n = call(at);
    if (n < 0 && said(false) == answer::again) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all_to(int fd, const char* data, std::size_t size) noexcept {
  return whole(size, [&](std::size_t at) { return ::write(fd, data + at, size - at); });
}

// Flushes the file to the disk. The web edition's file systems (in memory,
// or Node.js's behind the page) have no flush to ask for.
answer synced(int fd) noexcept {
#ifdef __EMSCRIPTEN__
  static_cast<void>(fd);
  return answer::done;
#else
  answer flushed;
  do {
    flushed = said(::fsync(fd) == 0);
  } while (flushed == answer::again);
  return flushed;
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

}  // namespace

answer said(bool succeeded) noexcept {
  if (succeeded) return answer::done;
  for (const auto& m : kMeanings)
    for (const int e : m.errors)
      if (e != 0 && e == errno) return m.means;
  return answer::failed;
}

save_file* look(const char* name, save_facts& seen) noexcept {
  save_file* file = new (std::nothrow) save_file;
  if (file != nullptr) seen = gather(name, *file);
  return file;
}

bool open_reader(save_file& file) noexcept {
  if (file.reader < 0 && file.regular) {
    file.reader = open_at(file.directory, file.leaf, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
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
  return ::close(std::exchange(file.handle, -1)) == 0;
}

step make_new(save_file& file, bool replacing) noexcept {
  answer made = make_fresh(file, replacing ? 0 : 0666);
  if (made == answer::done && replacing) made = take_over(file);
  if (made != answer::done) drop_new(file);  // so that it may be tried again
  return step_of(made);
}

bool write_new(save_file& file, const char* data, std::size_t size) noexcept {
  return write_all_to(file.fresh, data, size) && synced(file.fresh) == answer::done;
}

step lock(save_file& file) noexcept {
  // A file system without locks gives it at once; some systems say a lock
  // another holds is refused.
  const answer taken = said(lock_whole_file(file.handle, F_WRLCK) == 0);
  if (taken != answer::done && taken != answer::none_here)
    return taken == answer::failed ? step::failed : step::busy;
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
  answer renamed = unnamed ? name_fresh(file, false, 0) : answer::done;
  if (renamed == answer::done)
    renamed = said(::renameat(file.directory, file.temporary, file.directory, file.leaf) == 0);
  if (renamed != answer::done) {
    // The name given here, which no signal would take away, goes at once.
    if (unnamed && file.named) file.named = ::unlinkat(file.directory, file.temporary, 0) != 0;
    return step_of(renamed);
  }
  file.named = false;
  disarm_cleanup(kNamedSlot);
  disarm_cleanup(kMadeSlot);
  return step::done;
}

// A directory that may be searched but not read has its whole file system
// flushed instead. Some file systems cannot, or will not, flush a directory;
// their renames are done.
bool flush_directory(save_file& file) noexcept {
  if (file.listing >= 0) return synced(file.listing) != answer::failed;
#ifdef VD_LINUX_FILES
  return ::syncfs(file.handle) == 0;
#else
  ::sync();
  return true;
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
  // A file whose first look failed is asked again what it is.
  if (file.regular || ::fstat(file.handle, &file.earlier) == 0)
    remove_if_still(file.directory, file.leaf, file.earlier.st_dev, file.earlier.st_ino);
  disarm_cleanup(kMadeSlot);
  release_ending_signals();
}

bool name_gone(save_file& file) noexcept {
  struct stat now;
  return file.directory >= 0 &&
         (::fstatat(file.directory, file.leaf, &now, AT_SYMLINK_NOFOLLOW) != 0 ||
          !same_file(now, file.earlier));
}

bool read_back(save_file& file, std::size_t size, std::string& earlier) noexcept {
  earlier.clear();
  struct stat now;
  if (!within_size_limit(size)) return false;
  if (file.made) return true;  // it holds nothing
  if (::fstat(file.reader, &now) != 0) return false;
  try {
    earlier.assign(static_cast<std::size_t>(now.st_size), '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  return whole(earlier.size(), [&](std::size_t at) {
    return ::pread(file.reader, &earlier[at], earlier.size() - at, static_cast<off_t>(at));
  });
}

bool write_at_start(save_file& file, const char* data, std::size_t size) noexcept {
  if (file.made) {
    // The file the open made, open to nobody, gets what a new file of the
    // name gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(file.handle, 0666 & ~mask) != 0) return false;
  }
  const bool written =
      whole(size,
            [&](std::size_t at) {
              return ::pwrite(file.handle, data + at, size - at, static_cast<off_t>(at));
            }) &&
      ::ftruncate(file.handle, static_cast<off_t>(size)) == 0 &&
      synced(file.handle) == answer::done;
  // The file the open made, once it holds the whole design, is the save's
  // to keep: an ending signal leaves it.
  if (written && file.made && size > 0) disarm_cleanup(kMadeSlot);
  return written;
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
