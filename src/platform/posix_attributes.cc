// Extended attributes and inode flags of a design file, on Linux. Other
// systems, and the web edition's file systems, have none to keep.
#include "platform/posix_save.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace platform {
namespace {

// The attribute names of a file, each ended by a NUL; false if the list
// cannot be had. A file system without extended attributes has none.
bool names_of(int fd, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      if (errno != ENOTSUP) return false;
      names.clear();
      return true;
    }
    names.resize(static_cast<std::size_t>(size));
    if (size == 0) return true;
    const ssize_t got = ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grew in between: asked again
  }
}

bool listed(const std::vector<char>& names, const char* name) {
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    if (std::strcmp(names.data() + at, name) == 0) return true;
  }
  return false;
}

// The flags a user sets on a file (chattr), which a new file does not take
// over by itself. Append-only and immutable files are never replaced.
constexpr unsigned kUserFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                                FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL |
                                FS_NOCOMP_FL | FS_DAX_FL;

// A file's flags; 0 where its file system has none.
bool flags_of(int fd, unsigned& flags) noexcept {
  int value = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &value) != 0) {
    flags = 0;
    return errno == ENOTTY || errno == EINVAL || errno == EOPNOTSUPP;
  }
  flags = static_cast<unsigned>(value);
  return true;
}

// A file's project; 0 where its file system has none.
unsigned project_of(int fd) noexcept {
  struct fsxattr attributes {};
  return ::ioctl(fd, FS_IOC_FSGETXATTR, &attributes) == 0 ? attributes.fsx_projid : 0;
}

}  // namespace

bool copy_extended_attributes(int earlier_fd, int fd) noexcept {
  try {
    std::vector<char> wanted;
    std::vector<char> present;
    if (!names_of(earlier_fd, wanted) || !names_of(fd, present)) return false;
    for (std::size_t at = 0; at < present.size(); at += std::strlen(present.data() + at) + 1) {
      const char* name = present.data() + at;
      if (!listed(wanted, name) && ::fremovexattr(fd, name) != 0) return false;
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < wanted.size(); at += std::strlen(wanted.data() + at) + 1) {
      const char* name = wanted.data() + at;
      ssize_t size;
      for (;;) {
        size = ::fgetxattr(earlier_fd, name, nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        size = ::fgetxattr(earlier_fd, name, value.data(), value.size());
        if (size >= 0 || errno != ERANGE) break;
      }
      if (size < 0 || ::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(size), 0) != 0) {
        return false;
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool copy_inode_flags(int earlier_fd, int fd) noexcept {
  unsigned wanted = 0;
  unsigned present = 0;
  if (!flags_of(earlier_fd, wanted) || !flags_of(fd, present)) return false;
  if ((wanted & kUserFlags) != (present & kUserFlags)) {
    int value = static_cast<int>((present & ~kUserFlags) | (wanted & kUserFlags));
    if (::ioctl(fd, FS_IOC_SETFLAGS, &value) != 0 || !flags_of(fd, present) ||
        (wanted & kUserFlags) != (present & kUserFlags)) {
      return false;
    }
  }
  const unsigned project = project_of(earlier_fd);
  if (project != project_of(fd)) {
    struct fsxattr attributes {};
    if (::ioctl(fd, FS_IOC_FSGETXATTR, &attributes) != 0) return false;
    attributes.fsx_projid = project;
    if (::ioctl(fd, FS_IOC_FSSETXATTR, &attributes) != 0 || project_of(fd) != project) {
      return false;
    }
  }
  return true;
}

bool refuses_overwrite(int fd) noexcept {
  unsigned flags = 0;
  return flags_of(fd, flags) && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

}  // namespace platform

#else

namespace platform {

bool copy_extended_attributes(int, int) noexcept {
  return true;
}

bool copy_inode_flags(int, int) noexcept {
  return true;
}

bool refuses_overwrite(int) noexcept {
  return false;
}

}  // namespace platform

#endif
