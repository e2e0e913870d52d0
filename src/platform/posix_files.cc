// The design file's save on POSIX systems and in the web edition (whose C
// library has the same calls): the facts a save decides on, and its steps.
// The name is opened once, as a writer in place opens it, so that the system
// judges whether it may be written; every later step works on that descriptor
// and the directory found to hold its name, never by a path.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#define VD_LINUX_FILES 1
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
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

  int handle = -1;     // the named file, opened as a writer in place opens it, or -1
  int reader = -1;     // the same file, opened for reading, or -1
  int directory = -1;  // the directory that holds its name, or -1
  int listing = -1;    // the same directory opened for reading (to flush it), or -1
  int fresh = -1;      // the new file
  int backup = -1;     // a copy of the earlier content, named `backup_name`, or -1
  bool named = false;  // the new file has the name `temporary`
  bool regular = false;
  bool made = false;     // the name had no file
  bool missing = false;  // the name had no file, and the save has made none there yet
  bool renames = true;   // the directory is not known to keep every name it is given
  bool root = false;     // the user may give any owner
  bool stray = false;    // a file of the save's own beside it could not be removed
  struct stat earlier {};
  kept_attributes kept;
  std::string kept_content;  // the earlier content, where no copy could be made beside it
  char leaf[path_capacity] = {};
  char temporary[path_capacity] = {};
  char backup_name[path_capacity] = {};
};

namespace {

constexpr int kMadeSlot = 0;
constexpr int kNamedSlot = 1;

// The most of an earlier file kept in memory where no copy can be made beside it.
constexpr off_t kKeptInMemory = 1 << 20;

// How long a write through waits on a full FIFO or a device that takes
// nothing, in ms: the save's 3 seconds.
constexpr int kFullWait = 3000;

// How many links in a row lead to a name with no file before the save gives up.
constexpr int kLinkHops = 40;

step step_of(answer a) noexcept {
  return a <= answer::failed ? static_cast<step>(a) : step::failed;
}

// What `what` answered, made again at once where it was interrupted.
template <typename Call>
answer retried(call what, Call make) noexcept {
  answer a;
  do {
    a = said(what, make());
  } while (a == answer::again);
  return a;
}

// Removes `name` of the held directory, again where the removal was interrupted.
bool remove_named(const save_file& file, const char* name) noexcept {
  return retried(call::other, [&] { return ::unlinkat(file.directory, name, 0) == 0; }) ==
         answer::done;
}

// Opens `path` in `directory`, again where the open was interrupted, and
// says what the system answered in `result`.
int open_at(int directory, const char* path, int flags, mode_t mode = 0, answer* result = nullptr,
            call what = call::open) noexcept {
  int fd = -1;
  const answer opened = retried(what, [&] {
    fd = ::openat(directory, path, flags | O_CLOEXEC | O_NOCTTY, mode);
    return fd >= 0;
  });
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

// Whether `leaf` of the held directory is the file `file`, as `found` says.
bool found_as(const save_file& file, const char* leaf, struct stat& found) noexcept {
  return ::fstatat(file.directory, leaf, &found, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(found, file.earlier);
}

// The name under /proc of the descriptor `fd` (Linux).
std::array<char, 32> proc_name(int fd) noexcept {
  std::array<char, 32> name{};
  std::snprintf(name.data(), name.size(), "/proc/self/fd/%d", fd);
  return name;
}

// How a directory to hold is opened: for searching only, where the system can.
#if defined(VD_LINUX_FILES) && defined(O_PATH)
constexpr int kHeld = O_PATH | O_DIRECTORY;
#else
constexpr int kHeld = O_RDONLY | O_DIRECTORY;
#endif

// Whether the directory `fd` is not known to refuse renames and removals
// (append-only, immutable); where its flags cannot be read, the rename judges.
bool takes_renames([[maybe_unused]] int fd) noexcept {
#ifdef VD_LINUX_FILES
  constexpr std::uint64_t kRefusing = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE, &info) != 0) return true;
  return (info.stx_attributes & info.stx_attributes_mask & kRefusing) == 0;
#else
  return true;
#endif
}

// Follows the link at the held name, and any it leads to, to where the chain
// ends, holding that name's directory: `absent` where the name has no file,
// `taken` where it has one, `refused` where the chain cannot be followed.
answer follow_links(save_file& file) noexcept {
  for (int hop = 0; hop < kLinkHops; ++hop) {
    char path[save_file::path_capacity];
    const ssize_t length = ::readlinkat(file.directory, file.leaf, path, sizeof path - 1);
    if (length <= 0) return answer::refused;
    path[length] = '\0';
    char* slash = std::strrchr(path, '/');
    const char* leaf = slash == nullptr ? path : slash + 1;
    if (*leaf == '\0' || std::strcmp(leaf, ".") == 0 || std::strcmp(leaf, "..") == 0)
      return answer::refused;
    std::memmove(file.leaf, leaf, std::strlen(leaf) + 1);
    if (slash != nullptr) {
      // The directory the path names up to its last slash, from the one held.
      *slash = '\0';
      const int held = open_at(file.directory, slash == path ? "/" : path, kHeld);
      close_if_open(file.directory);
      file.directory = held;
      if (held < 0) return answer::refused;
    }
    struct stat found;
    const answer looked = retried(call::open, [&] {
      return ::fstatat(file.directory, file.leaf, &found, AT_SYMLINK_NOFOLLOW) == 0;
    });
    if (looked != answer::done) return looked == answer::absent ? looked : answer::refused;
    if (!S_ISLNK(found.st_mode)) return answer::taken;
  }
  return answer::refused;
}

// Opens the name as a writer in place would, so that the system judges it as
// it judges `echo >`: without O_CREAT (a name with no file is left `absent`),
// then with it, `passing` if the two reach different files. A link is
// followed; `known`: file.earlier holds what the descriptor is.
int open_named(save_file& file, answer& result, bool& linked, bool& passing, bool& known) noexcept {
  constexpr int kWriter = O_WRONLY | O_NONBLOCK;
  int fd = open_at(file.directory, file.leaf, kWriter | O_NOFOLLOW, 0, &result);
  linked = result == answer::linked;
  const int follow = linked ? 0 : O_NOFOLLOW;
  if (linked) fd = open_at(file.directory, file.leaf, kWriter, 0, &result);
  known = fd >= 0 && ::fstat(fd, &file.earlier) == 0;
  if (!known || !S_ISREG(file.earlier.st_mode)) return fd;
  const struct stat first = file.earlier;
  const int judged = open_at(file.directory, file.leaf, kWriter | O_CREAT | follow, 0666, &result);
  known = judged >= 0 && ::fstat(judged, &file.earlier) == 0;
  passing = known && !same_file(first, file.earlier);
  close_if_open(fd);
  return judged;
}

// Where the file system ignores case, and the name finds the file under
// another spelling (`vehicle.txt` for VEHICLE.TXT), the directory's own
// spelling, so that the new file takes the name as it was.
void spell_as_stored(save_file& file) noexcept {
  char flipped[save_file::path_capacity];
  std::size_t at = 0;
  for (; file.leaf[at] != '\0'; ++at) {
    const auto c = static_cast<unsigned char>(file.leaf[at]);
    flipped[at] = static_cast<char>(std::islower(c) != 0 ? std::toupper(c) : std::tolower(c));
  }
  flipped[at] = '\0';
  struct stat found;
  if (std::strcmp(flipped, file.leaf) == 0 || !found_as(file, flipped, found) ||
      found.st_nlink != 1)
    return;
  DIR* listed = ::fdopendir(open_at(file.directory, ".", O_RDONLY | O_DIRECTORY));
  if (listed == nullptr) return;
  while (const dirent* entry = ::readdir(listed))
    if (std::strlen(entry->d_name) == at && found_as(file, entry->d_name, found)) {
      std::memcpy(file.leaf, entry->d_name, at + 1);
      break;
    }
  ::closedir(listed);
}

// Holds the current directory, opens the name in it and gathers what the
// table decides on.
save_facts gather(const char* name, save_file& file) noexcept {
  save_facts seen;
  file.directory = open_at(AT_FDCWD, ".", kHeld);
  const std::size_t length = std::strlen(name);
  if (file.directory < 0 || length >= save_file::path_capacity) return seen;
  std::memcpy(file.leaf, name, length + 1);
  bool linked = false;
  bool passing = false;
  bool known = false;
  answer opened = answer::failed;
  file.handle = open_named(file, opened, linked, passing, known);
  // A link is followed to the name where it ends, which has a file or is given one.
  const answer end = linked ? follow_links(file) : answer::taken;
  if (opened == answer::absent && linked) {
    opened = end;
    passing = end == answer::taken;  // a file there now
  }
  struct stat found;
  // A socket answers as a FIFO with no reader does, but never takes a writer.
  if (opened == answer::unready && ::fstatat(file.directory, file.leaf, &found, 0) == 0 &&
      S_ISSOCK(found.st_mode))
    opened = answer::refused;
  file.root = ::geteuid() == 0;
  if (opened == answer::absent) {
    // Nothing at the name: the directory's own verdict on a new file there.
    file.made = file.missing = file.regular = true;
    seen.opened = ::faccessat(file.directory, ".", W_OK | X_OK, AT_EACCESS) == 0;
    seen.kind = file_kind::regular;
  } else if (file.handle >= 0) {
    seen.opened = true;
    file.regular = known && S_ISREG(file.earlier.st_mode);
    seen.kind = !known ? file_kind::unknown : file.regular ? file_kind::regular : file_kind::other;
  }
  // A FIFO or device stays non-blocking, so that one that takes nothing is
  // waited on only for a bounded time.
  if (seen.kind == file_kind::regular) {
    const bool here = !linked || (end == answer::taken && found_as(file, file.leaf, found));
    file.renames = (file.missing || here) && takes_renames(file.directory);
    // A new name replaces nothing, so a directory that keeps its names takes it.
    seen.directory_held = file.missing || file.renames;
    if (seen.directory_held) file.listing = open_at(file.directory, ".", O_RDONLY | O_DIRECTORY);
  }
  seen.made = file.made;
  // Another save replaced the file meanwhile, a lease another holds on it is
  // being broken, or a FIFO has no reader yet: looked at again a moment later.
  seen.passing = passing || opened == answer::busy || opened == answer::unready;
  if (file.regular && !file.made) {
#ifdef VD_LINUX_FILES
    // Asked of the file system itself, where it caches what it says (FUSE).
    struct statx count {};
    if (::statx(file.handle, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_NLINK, &count) == 0 &&
        (count.stx_mask & STATX_NLINK) != 0)
      file.earlier.st_nlink = count.stx_nlink;
#endif
    // A file with no name left has lost it to another save since the open,
    // or is losing it to a rename under way, which a moment ends; one still
    // at its name then is what it is, whatever its count of names says.
    if (file.earlier.st_nlink == 0 && !name_gone(file)) pause();
    seen.passing = seen.passing || (file.earlier.st_nlink == 0 && name_gone(file));
    if (file.renames) spell_as_stored(file);
    seen.facts_held = read_attributes(file.handle, file.kept);
    seen.one_name = file.earlier.st_nlink == 1;
    seen.own = file.earlier.st_uid == ::geteuid() || file.root;
  }
  return seen;
}

// Tries `give(name)` with random names written to `name` until one is not taken.
template <typename Give>
answer under_random_name(const save_file& file, char* name, Give give) noexcept {
  answer given = answer::taken;
  for (int attempt = 0; attempt < VD_TEMPORARY_ATTEMPTS && given == answer::taken; ++attempt) {
    unsigned char random[VD_TEMPORARY_RANDOM_LENGTH];
    if (::getentropy(random, sizeof random) != 0) return said(call::other, false);
    if (vd_temporary_name(name, save_file::path_capacity, file.leaf, random) == 0)
      return answer::refused;
    given = give(name);
  }
  return given;
}

// Makes a file of the save's own under a random name, in `fd`.
answer make_named(const save_file& file, char* name, mode_t mode, int& fd,
                  call what = call::open) noexcept {
  return under_random_name(file, name, [&](const char* candidate) {
    answer made;
    fd = open_at(file.directory, candidate, O_RDWR | O_CREAT | O_EXCL, mode, &made, what);
    return made;
  });
}

// Gives the new file, made with no name, the name `leaf`, where that has no file.
answer link_unnamed(const save_file& file, const char* leaf, call what) noexcept {
  const auto link = proc_name(file.fresh);
  return retried(what, [&] {
    return ::linkat(AT_FDCWD, link.data(), file.directory, leaf, AT_SYMLINK_FOLLOW) == 0;
  });
}

// Makes the new file: with no name (O_TMPFILE) where /proc can give it one
// later, otherwise under a random name, never in a directory that keeps every
// name. A named file replacing another gets the earlier bits only later.
answer make_fresh(save_file& file, mode_t mode, bool replacing) noexcept {
#if defined(VD_LINUX_FILES) && defined(O_TMPFILE)
  answer unnamed;
  file.fresh =
      open_at(file.directory, ".", O_WRONLY | O_TMPFILE, mode, &unnamed, call::make_unnamed);
  if (unnamed == answer::done && ::faccessat(AT_FDCWD, proc_name(file.fresh).data(), F_OK, 0) == 0)
    return unnamed;
  close_if_open(file.fresh);
  if (unnamed != answer::done && unnamed != answer::none_here) return unnamed;
#endif
  if (!file.renames) return answer::refused;
  hold_ending_signals();
  const answer made = make_named(file, file.temporary, replacing ? 0 : mode, file.fresh);
  file.named = file.fresh >= 0;
  struct stat info;
  if (file.named && ::fstat(file.fresh, &info) == 0)
    arm_cleanup(kNamedSlot, file.directory, file.temporary, info.st_dev, info.st_ino);
  release_ending_signals();
  return made;
}

// Gives the new file exactly the earlier file's owner, group, extended
// attributes, flags and bits, each only where it lacks it: the bits last,
// after any inherited ACL is gone. Refused where the file system keeps others.
answer take_over(const save_file& file) noexcept {
  const struct stat& earlier = file.earlier;
  const mode_t bits = earlier.st_mode & 07777;
  struct stat now {};
  const auto owned = [&] { return now.st_uid == earlier.st_uid && now.st_gid == earlier.st_gid; };
  answer given = said(call::other, ::fstat(file.fresh, &now) == 0);
  if (given == answer::done && !owned()) {
    const uid_t owner = file.root ? earlier.st_uid : static_cast<uid_t>(-1);
    given = said(call::give, ::fchown(file.fresh, owner, earlier.st_gid) == 0);
  }
  if (given == answer::done) given = give_attributes(file.fresh, file.kept);
  if (given == answer::done) given = said(call::other, ::fstat(file.fresh, &now) == 0);
  if (given == answer::done && (now.st_mode & 07777) != bits)
    given = said(call::give, ::fchmod(file.fresh, bits) == 0 && ::fstat(file.fresh, &now) == 0);
  if (given == answer::done && !(owned() && (now.st_mode & 07777) == bits)) return answer::refused;
  return given;
}

// `make(at)` for what is left from `at` until `size` bytes are done; false if
// a call failed or did nothing.
template <typename Call>
bool whole(std::size_t size, Call make) noexcept {
  for (std::size_t at = 0; at < size;) {
    const ssize_t n = make(at);
    if (n < 0 && said(call::other, false) == answer::again) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_at(int fd, const char* data, std::size_t size, off_t offset) noexcept {
  return whole(size, [&](std::size_t at) {
    return ::pwrite(fd, data + at, size - at, offset + static_cast<off_t>(at));
  });
}

// Copies `size` bytes of `from` to the start of `to`, a block at a time.
bool copy(int from, int to, off_t size) noexcept {
  char block[1 << 16];
  for (off_t at = 0; at < size;) {
    const auto part = static_cast<std::size_t>(std::min<off_t>(size - at, sizeof block));
    if (!whole(part,
               [&](std::size_t done) {
                 return ::pread(from, block + done, part - done, at + static_cast<off_t>(done));
               }) ||
        !write_at(to, block, part, at))
      return false;
    at += static_cast<off_t>(part);
  }
  return true;
}

// Flushes `fd` to the disk; the web edition's file systems have no flush.
bool synced([[maybe_unused]] int fd, [[maybe_unused]] call what = call::flush) noexcept {
#ifdef __EMSCRIPTEN__
  return true;
#else
  return retried(what, [fd] { return ::fsync(fd) == 0; }) == answer::done;
#endif
}

// Asks for the write lock on the whole file, or gives it back.
int lock_whole_file(int fd, short type) noexcept {
  struct flock whole {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  return ::fcntl(fd, F_SETLK, &whole);
}

// Removes the copy of the earlier content, and flushes the removal; one the
// directory will not let go keeps its name, and the record says so.
void drop_backup(save_file& file) noexcept {
  if (file.backup < 0) return;
  const bool removed = remove_named(file, file.backup_name);
  file.stray = file.stray || !removed;
  if (removed) flush_directory(file);
  close_if_open(file.backup);
}

// Keeps the earlier content, `size` bytes, in a copy beside the file, flushed
// with its name, with no access the earlier file lacks: its group, ACL and
// bits, or the saver's alone where the group cannot be given. Refused where
// the directory takes no such file, keeps its names (or kept the new file's),
// or has no room for it.
answer back_up(save_file& file, off_t size) noexcept {
  if (!file.renames || file.stray) return answer::refused;
  const struct stat& earlier = file.earlier;
  mode_t bits = earlier.st_mode & 0777;
  answer made = make_named(file, file.backup_name, 0600, file.backup, call::backup);
  const uid_t owner = file.root ? earlier.st_uid : static_cast<uid_t>(-1);
  if (made == answer::done && ::fchown(file.backup, owner, earlier.st_gid) != 0) {
    made = file.root ? said(call::give, false) : answer::done;
    bits &= 0600;
  }
  if (made == answer::done) made = give_attributes(file.backup, file.kept);
  if (made == answer::done) made = said(call::give, ::fchmod(file.backup, bits) == 0);
  if (made == answer::done) {
    errno = 0;  // a read that found the file shorter says nothing
    made = said(call::backup, copy(file.reader, file.backup, size));
  }
  if (made == answer::done && !(synced(file.backup) && flush_directory(file)))
    made = answer::failed;
  if (made != answer::done) drop_backup(file);
  return made;
}

// Cuts the file to `size` bytes, where it is longer.
bool cut_to(int fd, std::size_t size) noexcept {
  struct stat now;
  if (::fstat(fd, &now) != 0) return false;
  return now.st_size <= static_cast<off_t>(size) || ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

constexpr unsigned bit(call c) noexcept {
  return 1u << static_cast<unsigned>(c);
}
constexpr unsigned kEvery = ~0u;
constexpr unsigned kFlushes = bit(call::flush) | bit(call::flush_directory);

// In a row: the errors of a call or flag that the system or an emulator does not know.
constexpr int kUnknown = -1;
constexpr int kUnknownErrors[] = {ENOSYS, EINVAL, EOPNOTSUPP, ENOTSUP, ENOTTY};

// What an error means to the calls a row names: the first row that names
// both decides; any other error is a failure. A file system that cannot flush
// has done all it can; a refused flush is a failure.
constexpr struct {
  unsigned calls;
  answer means;
  int errors[7];
} kMeanings[] = {
    {bit(call::lock), answer::busy, {EINTR, EACCES}},
    {kEvery, answer::again, {EINTR}},
    {bit(call::attribute), answer::again, {ERANGE}},  // it grew since its size was asked
    {kEvery, answer::busy, {EAGAIN, EWOULDBLOCK}},
    {bit(call::open), answer::absent, {ENOENT}},
    {bit(call::open) | bit(call::link) | bit(call::backup), answer::taken, {EEXIST}},
    {bit(call::backup), answer::refused, {ENOSPC, EFBIG, EDQUOT}},  // no room for it
    {bit(call::open), answer::linked, {ELOOP}},
    {bit(call::open), answer::unready, {ENXIO}},
    {bit(call::give), answer::done, {ENODATA}},  // an attribute removed that had gone
    {bit(call::make_unnamed), answer::none_here, {kUnknown, EISDIR}},
    {bit(call::attribute), answer::none_here, {kUnknown, ENODATA}},
    {bit(call::lock) | kFlushes, answer::done, {kUnknown, ENOLCK}},
    {bit(call::link) | bit(call::claim) | bit(call::rename) | bit(call::give),
     answer::refused,
     {kUnknown, EEXIST}},
    {kEvery & ~kFlushes,
     answer::refused,
     {EACCES, EPERM, EROFS, EBUSY, EXDEV, ENAMETOOLONG, EMLINK}},
};

}  // namespace

answer said(call what, bool succeeded) noexcept {
  const int error = errno;
  if (succeeded) return answer::done;
  bool unknown = false;
  for (const int listed : kUnknownErrors) unknown = unknown || listed == error;
  for (const auto& meaning : kMeanings)
    if ((meaning.calls & bit(what)) != 0)
      for (const int listed : meaning.errors)
        if (error != 0 && (listed == error || (listed == kUnknown && unknown)))
          return meaning.means;
  return answer::failed;
}

save_file* look(const char* name, save_facts& seen) noexcept {
  save_file* file = new (std::nothrow) save_file;
  if (file != nullptr) seen = gather(name, *file);
  return file;
}

bool open_reader(save_file& file) noexcept {
  struct stat found;
  if (file.reader < 0 && file.regular && !file.missing) {
    file.reader = open_at(file.directory, file.leaf, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (file.reader >= 0 && (::fstat(file.reader, &found) != 0 || !same_file(found, file.earlier)))
      close_if_open(file.reader);
  }
  return file.reader >= 0;
}

bool write_through(save_file& file, const char* data, std::size_t size) noexcept {
  struct pollfd room = {file.handle, POLLOUT, 0};
  return whole(size, [&](std::size_t at) {
    ssize_t n;
    // A full FIFO or a busy device is waited on until it takes some of it.
    while ((n = ::write(file.handle, data + at, size - at)) < 0 &&
           said(call::other, false) == answer::busy && ::poll(&room, 1, kFullWait) > 0 &&
           (room.revents & POLLOUT) != 0) {
    }
    return n;
  });
}

bool close_through(save_file& file) noexcept {
  return ::close(std::exchange(file.handle, -1)) == 0;
}

step make_new(save_file& file, bool replacing) noexcept {
  answer made = make_fresh(file, replacing ? file.earlier.st_mode & 07777 : 0666, replacing);
  if (made == answer::done && replacing) made = take_over(file);
  if (made != answer::done) drop_new(file);  // so that it may be tried again
  return step_of(made);
}

bool write_new(save_file& file, const char* data, std::size_t size) noexcept {
  return whole(size, [&](std::size_t at) { return ::write(file.fresh, data + at, size - at); }) &&
         synced(file.fresh);
}

// Both kinds of lock, so that programs that lock with flock see a save as one
// of theirs. A name with no file has none: its new file never replaces one.
step lock(save_file& file) noexcept {
  answer taken = answer::done;
  if (file.handle >= 0) taken = said(call::lock, lock_whole_file(file.handle, F_WRLCK) == 0);
  if (file.handle >= 0 && taken == answer::done)
    taken = said(call::lock, ::flock(file.handle, LOCK_EX | LOCK_NB) == 0);
  if (file.handle >= 0 && taken != answer::done) lock_whole_file(file.handle, F_UNLCK);
  if (taken == answer::done) hold_ending_signals();
  return step_of(taken);
}

void unlock(save_file& file) noexcept {
  release_ending_signals();
  if (file.handle < 0) return;
  ::flock(file.handle, LOCK_UN);
  lock_whole_file(file.handle, F_UNLCK);
}

void pause() noexcept {
  const struct timespec moment = {0, 10'000'000L};
  ::nanosleep(&moment, nullptr);
}

step put_new(save_file& file) noexcept {
  answer given;
  if (file.missing && !file.named) {
    // The name gets the whole file at once, and only if it still has none.
    given = link_unnamed(file, file.leaf, call::claim);
  } else if (file.missing) {
    given = retried(call::claim, [&] {
      return ::linkat(file.directory, file.temporary, file.directory, file.leaf, 0) == 0;
    });
    if (given == answer::done) file.named = !remove_named(file, file.temporary);
  } else {
    // A random name given here, which no signal would take away, goes at once
    // if the rename fails.
    const bool unnamed = !file.named;
    given = unnamed ? under_random_name(
                          file, file.temporary,
                          [&](const char* name) { return link_unnamed(file, name, call::link); })
                    : answer::done;
    if (given == answer::done) {
      given = retried(call::rename, [&] {
        return ::renameat(file.directory, file.temporary, file.directory, file.leaf) == 0;
      });
      file.named = given != answer::done && !(unnamed && remove_named(file, file.temporary));
    }
  }
  if (given == answer::done) {
    file.missing = false;
    disarm_cleanup(kNamedSlot);
  }
  return step_of(given);
}

// A directory that may be searched but not read, which cannot be opened to
// be flushed, has its whole file system flushed instead.
bool flush_directory(save_file& file) noexcept {
  if (file.listing >= 0) return synced(file.listing, call::flush_directory);
#ifdef VD_LINUX_FILES
  const int any = file.handle >= 0 ? file.handle : file.fresh;
  return said(call::flush_directory, ::syncfs(any) == 0) == answer::done;
#else
  ::sync();
  return true;
#endif
}

bool drop_new(save_file& file) noexcept {
  hold_ending_signals();
  const bool dropped = !file.named || remove_named(file, file.temporary);
  file.stray = file.stray || !dropped;
  file.named = false;
  disarm_cleanup(kNamedSlot);
  release_ending_signals();
  close_if_open(file.fresh);
  return dropped;
}

void drop_made(save_file& file) noexcept {
  if (file.handle < 0 || !file.made) return;  // a name with no file was given none
  hold_ending_signals();
  remove_if_still(file.directory, file.leaf, file.earlier.st_dev, file.earlier.st_ino);
  disarm_cleanup(kMadeSlot);
  release_ending_signals();
}

bool name_gone(save_file& file) noexcept {
  struct stat now;
  if (file.directory < 0) return false;
  // A name that had no file is gone once another save has given it one.
  if (file.missing) return ::fstatat(file.directory, file.leaf, &now, AT_SYMLINK_NOFOLLOW) == 0;
  return !found_as(file, file.leaf, now);
}

bool read_back(save_file& file, std::size_t size) noexcept {
  file.kept_content.clear();
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur)
    return false;
  if (file.made) return true;  // it holds nothing
  struct stat now;
  if (::fstat(file.reader, &now) != 0) return false;
  const answer backed = back_up(file, now.st_size);
  if (backed != answer::refused) return backed == answer::done;
  // No copy beside it: a small file is kept in memory instead.
  if (now.st_size > kKeptInMemory) return false;
  try {
    file.kept_content.assign(static_cast<std::size_t>(now.st_size), '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  return whole(file.kept_content.size(), [&](std::size_t at) {
    return ::pread(file.reader, &file.kept_content[at], file.kept_content.size() - at,
                   static_cast<off_t>(at));
  });
}

bool write_at_start(save_file& file, const char* data, std::size_t size) noexcept {
  if (file.missing) {
    // The directory takes no new file made apart: one is made as `echo >` would.
    file.handle =
        open_at(file.directory, file.leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (file.handle < 0 || ::fstat(file.handle, &file.earlier) != 0) return false;
    file.missing = false;
    arm_cleanup(kMadeSlot, file.directory, file.leaf, file.earlier.st_dev, file.earlier.st_ino);
  }
  // With a copy beside it the file is cut first, so that a refused cut changes
  // nothing; with the earlier content in memory alone it is cut last, so that a
  // crash leaves the rest of the earlier content rather than a file cut short.
  const bool cut_last = !file.made && file.backup < 0;
  if ((!cut_last && !cut_to(file.handle, size)) || !write_at(file.handle, data, size, 0) ||
      (cut_last && !cut_to(file.handle, size)) || !synced(file.handle))
    return false;
  // The file the save made, holding the whole design, is kept from now on.
  if (size > 0) disarm_cleanup(kMadeSlot);
  drop_backup(file);
  return true;
}

bool put_back(save_file& file) noexcept {
  if (file.made) return file.handle < 0 || ::ftruncate(file.handle, 0) == 0;
  struct stat kept {};
  kept.st_size = static_cast<off_t>(file.kept_content.size());
  const bool written =
      (file.backup < 0
           ? write_at(file.handle, file.kept_content.data(), file.kept_content.size(), 0)
           : ::fstat(file.backup, &kept) == 0 && copy(file.backup, file.handle, kept.st_size)) &&
      cut_to(file.handle, static_cast<std::size_t>(kept.st_size)) && synced(file.handle);
  // Where the earlier content could not be put back, its copy stays.
  if (written) drop_backup(file);
  return written;
}

void release(save_file* file) noexcept {
  // Nothing of this record is left for a signal to act on; a disk file's
  // design was flushed before its close, which can lose nothing more.
  disarm_cleanup(kMadeSlot);
  disarm_cleanup(kNamedSlot);
  for (int* fd : {&file->handle, &file->fresh, &file->reader, &file->backup, &file->listing,
                  &file->directory})
    close_if_open(*fd);
  delete file;
}

}  // namespace platform
