// The parts of a POSIX save that stand apart from writing the file: giving
// the new file everything the earlier one had, and keeping the ending
// signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) from leaving a new file behind
// or a file half overwritten.
#pragma once

namespace platform {

// Gives the new file `fd` exactly the extended attributes (ACLs included) of
// the earlier file `earlier_fd`: each of its attributes set, and any other
// the new file has (a directory's default ACL) removed. False if that cannot
// be done. True where the system has no extended attributes.
bool copy_extended_attributes(int earlier_fd, int fd) noexcept;

// Gives the new file the earlier file's inode flags (no-dump, no-atime,
// synchronous, ...) and project. False if they cannot be given. True where
// the system has none.
bool copy_inode_flags(int earlier_fd, int fd) noexcept;

// Whether the file takes no writes but appends (append-only, immutable).
bool refuses_overwrite(int fd) noexcept;

// Holds back the ending signals until release_ending_signals, which delivers
// any that came meanwhile. Not nested.
void hold_ending_signals() noexcept;
void release_ending_signals() noexcept;

// From now until disarm_cleanup, an ending signal removes the file `leaf` of
// the directory `directory_fd` before it ends the process as it would have
// otherwise. `leaf` must stay as it is until then. Called with the ending
// signals held, right after the file is made.
void arm_cleanup(int directory_fd, const char* leaf) noexcept;
void disarm_cleanup() noexcept;

}  // namespace platform
