// What a design file has beyond its content, on Linux. Other systems, and
// the web edition's file systems, have none of it to keep.
#include "platform/posix_save.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace platform {
namespace {

// The flags a user sets on a file (chattr), which a new file does not take
// over by itself. An append-only or immutable file is never opened to be
// written, so never replaced.
constexpr unsigned kUserFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                                FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL |
                                FS_NOCOMP_FL | FS_DAX_FL;

// The XFS flags a user sets (xfs_io chattr): all but those the file system
// keeps for itself (attributes present, space allocated ahead).
constexpr unsigned kUserXflags = ~static_cast<unsigned>(FS_XFLAG_HASATTR | FS_XFLAG_PREALLOC);

// A file system that has no such thing answers with one of these (ENOTSUP is
// EOPNOTSUPP here); an emulator that does not know the call, with ENOSYS.
bool none_here(int error) noexcept {
  return error == ENOTTY || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

bool names_of(int fd, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      names.clear();
      return none_here(errno);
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

bool value_of(int fd, const char* name, std::string& value) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(fd, name, &value[0], value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

bool wanted(const kept_attributes& kept, const char* name) {
  for (const auto& attribute : kept.extended) {
    if (attribute.first == name) return true;
  }
  return false;
}

bool get_fsx(int fd, struct fsxattr& fsx, bool& has) noexcept {
  has = ::ioctl(fd, FS_IOC_FSGETXATTR, &fsx) == 0;
  return has || none_here(errno);
}

bool give_flags(int fd, unsigned flags) noexcept {
  int present = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &present) != 0) return none_here(errno) && flags == 0;
  if ((static_cast<unsigned>(present) & kUserFlags) == flags) return true;
  int value = static_cast<int>((static_cast<unsigned>(present) & ~kUserFlags) | flags);
  return ::ioctl(fd, FS_IOC_SETFLAGS, &value) == 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &present) == 0 &&
         (static_cast<unsigned>(present) & kUserFlags) == flags;
}

bool same_fsx(const struct fsxattr& fsx, const kept_attributes& kept) noexcept {
  return (fsx.fsx_xflags & kUserXflags) == kept.xflags && fsx.fsx_extsize == kept.extent_size &&
         fsx.fsx_cowextsize == kept.cow_extent_size && fsx.fsx_projid == kept.project;
}

bool give_fsx(int fd, const kept_attributes& kept) noexcept {
  struct fsxattr fsx {};
  bool has = false;
  if (!get_fsx(fd, fsx, has)) return false;
  if (!has || same_fsx(fsx, kept)) return !kept.has_fsx || has;
  fsx.fsx_xflags = (fsx.fsx_xflags & ~kUserXflags) | kept.xflags;
  fsx.fsx_extsize = kept.extent_size;
  fsx.fsx_cowextsize = kept.cow_extent_size;
  fsx.fsx_projid = kept.project;
  return ::ioctl(fd, FS_IOC_FSSETXATTR, &fsx) == 0 && get_fsx(fd, fsx, has) && has &&
         same_fsx(fsx, kept);
}

}  // namespace

bool read_attributes(int fd, kept_attributes& kept) noexcept {
  try {
    std::vector<char> names;
    if (!names_of(fd, names)) return false;
    kept.extended.clear();
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
      kept.extended.emplace_back(names.data() + at, std::string());
      if (!value_of(fd, names.data() + at, kept.extended.back().second)) return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 && !none_here(errno)) return false;
  kept.flags = static_cast<unsigned>(flags) & kUserFlags;
  struct fsxattr fsx {};
  if (!get_fsx(fd, fsx, kept.has_fsx)) return false;
  kept.xflags = fsx.fsx_xflags & kUserXflags;
  kept.extent_size = fsx.fsx_extsize;
  kept.cow_extent_size = fsx.fsx_cowextsize;
  kept.project = fsx.fsx_projid;
  return true;
}

bool give_attributes(int fd, const kept_attributes& kept) noexcept {
  try {
    std::vector<char> present;
    if (!names_of(fd, present)) return false;
    for (std::size_t at = 0; at < present.size(); at += std::strlen(present.data() + at) + 1) {
      const char* name = present.data() + at;
      // One attribute may go with another (an ACL's other name on XFS).
      if (!wanted(kept, name) && ::fremovexattr(fd, name) != 0 && errno != ENODATA) return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (const auto& attribute : kept.extended) {
    if (::fsetxattr(fd, attribute.first.c_str(), attribute.second.data(), attribute.second.size(),
                    0) != 0) {
      return false;
    }
  }
  return give_flags(fd, kept.flags) && give_fsx(fd, kept);
}

bool takes_renames(int directory_fd) noexcept {
  constexpr std::uint64_t kRefusing = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  struct statx info {};
  return ::statx(directory_fd, "", AT_EMPTY_PATH, STATX_TYPE, &info) == 0 &&
         (info.stx_attributes_mask & kRefusing) == kRefusing &&
         (info.stx_attributes & kRefusing) == 0;
}

}  // namespace platform

#else

namespace platform {

bool read_attributes(int, kept_attributes&) noexcept {
  return true;
}

bool give_attributes(int, const kept_attributes&) noexcept {
  return true;
}

bool takes_renames(int) noexcept {
  return true;
}

}  // namespace platform

#endif
