// The parts of a POSIX save that stand apart from writing the file: what the
// system's errors mean, sorted in one place; what a file has beyond its
// content (extended attributes, ACLs included, inode flags, XFS flags and
// extent hints, project), read once from the earlier file and given to the
// new one; and keeping every signal that ends the process from leaving a
// named file behind or a file half overwritten.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace platform {

// What the system's answer to one call means to a save: the words of
// platform::step first, in its order, then what a fact needs.
enum class answer : unsigned char {
  done,
  refused,    // this directory, mount or file system takes no such file or name here
  busy,       // another holds it for a moment: a lock, a lease being broken
  failed,     // the system is short of something, or the disk failed
  again,      // interrupted: made again at once
  none_here,  // no such thing here: the flag or attribute, an unnamed file
  absent,     // the name has no file
  taken,      // the name has a file already
  linked,     // the name is a link, which the call does not follow
  unready,    // a FIFO with no reader yet
};

// The calls of a save whose errors mean different things.
enum class call : unsigned char {
  open,             // a name opened
  make_unnamed,     // a new file with no name (O_TMPFILE)
  link,             // a random name given without replacing another
  claim,            // the design file's name given a new file, if it has none
  rename,           // a name given over another
  lock,             // a lock tried once (fcntl or flock)
  flush,            // a file's content flushed to the disk
  flush_directory,  // a directory flushed, so that its names are on the disk
  attribute,        // an attribute or flag read, set or removed
  give,             // an owner, group or bits given
  other,
};

// What `error` from `what` means: the one place where a save's errors are
// sorted.
answer sorted(call what, int error) noexcept;

// What the call `what` just made answered: done if it `succeeded`, otherwise
// errno sorted.
answer said(call what, bool succeeded) noexcept;

// What a file has beyond its content, owner, group and bits.
struct kept_attributes {
  std::vector<std::pair<std::string, std::string>> extended;  // name, value
  unsigned flags = 0;            // FS_IOC_GETFLAGS, the bits a user may set
  bool has_fsx = false;          // the file system answers FS_IOC_FSGETXATTR
  unsigned xflags = 0;           // its flags a user may set
  unsigned extent_size = 0;      // extent size hint
  unsigned cow_extent_size = 0;  // copy-on-write extent size hint
  unsigned project = 0;
};

// Reads everything the file `fd` has beyond its content. False if any of it
// cannot be read; a system or file system without some of it has none.
bool read_attributes(int fd, kept_attributes& kept) noexcept;

// Gives the file `fd` exactly `kept`: each attribute set, any other it has
// (a directory's default ACL) removed, its flags and hints as kept; refused
// where the file system does not keep one of them.
answer give_attributes(int fd, const kept_attributes& kept) noexcept;

// Whether the directory `directory_fd` (opened for searching only will do)
// is not known to refuse renames and removals: neither append-only nor
// immutable as far as its flags can be read. Where they cannot, the system
// judges the rename.
bool takes_renames(int directory_fd) noexcept;

// Holds back every signal that ends the process (but SIGKILL and the C
// library's own) until release_ending_signals, which delivers any that came
// meanwhile. Not nested.
void hold_ending_signals() noexcept;
void release_ending_signals() noexcept;

// From now until disarm_cleanup(slot), a signal that ends the process
// removes the file `leaf` of the directory `directory_fd`, if it is still
// the file `device`, `inode`, before the process ends as it would have
// otherwise. `leaf` must stay as it is until then. Called with the signals
// held. Two slots: the file a save's open made, and its new file's name.
constexpr int kCleanupSlots = 2;
void arm_cleanup(int slot, int directory_fd, const char* leaf, dev_t device, ino_t inode) noexcept;
void disarm_cleanup(int slot) noexcept;

// Removes `leaf` of `directory_fd` if it is still the file `device`,
// `inode`. Safe in a signal handler.
void remove_if_still(int directory_fd, const char* leaf, dev_t device, ino_t inode) noexcept;

}  // namespace platform
