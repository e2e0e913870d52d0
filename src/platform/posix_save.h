// The parts of a POSIX save that stand apart from writing the file: what a
// file has beyond its content (extended attributes, ACLs included, inode
// flags, XFS flags and extent hints, project), read once from the earlier
// file and given to the new one; and keeping every signal that ends the
// process from leaving a named file behind or a file half overwritten.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace platform {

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
// (a directory's default ACL) removed, its flags and hints as kept. False if
// that cannot be done.
bool give_attributes(int fd, const kept_attributes& kept) noexcept;

// Whether the directory `directory_fd` (opened for searching only will do)
// is known to take renames and removals: neither append-only nor immutable.
// False where its flags cannot be read.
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
