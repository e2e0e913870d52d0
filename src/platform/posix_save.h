// The parts of a POSIX save that stand apart from writing the file: giving
// the new file the earlier one's extended attributes, and removing the new
// file when a signal ends the process mid-save.
#pragma once

namespace platform {

// Gives the new file `fd` exactly the extended attributes (ACLs included) of
// the file at `earlier`: each of its attributes set, and any other the new
// file has (a directory's default ACL) removed. False if that cannot be done.
// True where the system has no extended attributes.
bool copy_extended_attributes(const char* earlier, int fd) noexcept;

// From now until disarm_cleanup, a SIGINT, SIGTERM, SIGHUP or SIGQUIT removes
// the file at `path` before it ends the process as it would have otherwise.
// `path` must stay as it is until then.
void arm_cleanup(const char* path) noexcept;
void disarm_cleanup() noexcept;

}  // namespace platform
