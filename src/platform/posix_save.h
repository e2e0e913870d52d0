// The parts of a POSIX save apart from writing the file: what the system's
// errors mean, what a file has beyond its content, and keeping the signals
// that end the process from leaving a named file or a file half overwritten.
#pragma once

#include <sys/types.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// What the system's answer to one call means to a save: the words of
// platform::step first, in its order, then what a fact needs.
enum class answer : unsigned char {
  done,
  refused,
  busy,
  failed,
  again,      // interrupted: made again at once
  none_here,  // no such flag, attribute or unnamed file here
  absent,     // the name has no file
  taken,      // the name has a file already
  linked,     // the name is a link, which the call does not follow
  unready,    // a FIFO with no reader yet
};

// The calls of a save whose errors mean different things.
enum class call : unsigned char {
  open,
  make_unnamed,     // O_TMPFILE
  link,             // a random name given without replacing another
  claim,            // the design file's name given a new file, if it has none
  rename,           // a name given over another
  lock,             // fcntl or flock, tried once
  backup,           // the copy of the earlier content, made and written, beside it
  flush,            // a file's content
  flush_directory,  // a directory's names
  attribute,        // an attribute or flag read, set or removed
  give,             // an owner, group or bits given
  other,
};

// What the system said to `what`: done if it `succeeded`, otherwise errno sorted.
answer said(call what, bool succeeded) noexcept;

// What a file has beyond its content, owner, group and bits.
struct kept_attributes {
  std::vector<std::pair<std::string, std::string>> extended;  // name, value; ACLs too
  unsigned flags = 0;    // FS_IOC_GETFLAGS, the bits a user may set
  bool has_fsx = false;  // the file system answers FS_IOC_FSGETXATTR
  // XFS: the flags a user may set, extent and copy-on-write hints, project.
  std::array<unsigned, 4> fsx{};
};

// Reads everything the file `fd` has beyond its content. False if any of it
// cannot be read; a system or file system without some of it has none.
bool read_attributes(int fd, kept_attributes& kept) noexcept;

// Gives the file `fd` exactly `kept`, removing anything else it has (an
// inherited ACL); refused where the file system keeps something else.
answer give_attributes(int fd, const kept_attributes& kept) noexcept;

// Holds back every signal that ends the process (but SIGKILL and the C
// library's own) until release_ending_signals, which delivers any that came
// meanwhile. Not nested.
void hold_ending_signals() noexcept;
void release_ending_signals() noexcept;

// Until disarm_cleanup(slot), a signal that ends the process first removes
// `leaf` of `directory_fd` if it is still the file `device`, `inode`. `leaf`
// must stay as it is until then. Called with the signals held. Two slots:
// the file a save made at a name that had none, and its new file's name.
constexpr int kCleanupSlots = 2;
void arm_cleanup(int slot, int directory_fd, const char* leaf, dev_t device, ino_t inode) noexcept;
void disarm_cleanup(int slot) noexcept;

// Removes `leaf` of `directory_fd` if it is still the file `device`,
// `inode`. Safe in a signal handler.
void remove_if_still(int directory_fd, const char* leaf, dev_t device, ino_t inode) noexcept;

}  // namespace platform
