// What a design file has beyond its content, on Linux. Other systems, and
// the web edition's file systems, have none of it to keep.
#include "platform/posix_save.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {
namespace {

// The flags a user sets on a file (chattr) that a new file does not take over
// by itself; an append-only or immutable file is never opened to be written.
constexpr unsigned kUserFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                                FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL |
                                FS_NOCOMP_FL | FS_DAX_FL;

// The XFS flags a user sets (xfs_io chattr): all but those the file system
// keeps for itself (attributes present, space allocated ahead).
constexpr unsigned kUserXflags = ~static_cast<unsigned>(FS_XFLAG_HASATTR | FS_XFLAG_PREALLOC);

// Whether the call just made succeeded, or found that the file system has none.
bool done_or_none(bool succeeded) noexcept {
  const answer a = said(call::attribute, succeeded);
  return a == answer::done || a == answer::none_here;
}

// How many times a value still growing between its size and its read is asked.
constexpr int kAsks = 8;

// What `get(buffer, size)` (flistxattr, fgetxattr) answered, read whole
// into `value`: asked again if it grew in between.
template <typename Get>
answer whole_value(std::string& value, Get get) {
  answer got = answer::again;
  for (int ask = 0; ask < kAsks && got == answer::again; ++ask) {
    const ssize_t size = get(nullptr, 0);
    got = said(call::attribute, size >= 0);
    if (got == answer::done) {
      value.resize(static_cast<std::size_t>(size));
      if (size == 0) return got;
      const ssize_t read = get(&value[0], value.size());
      got = said(call::attribute, read >= 0);
      if (got == answer::done) value.resize(static_cast<std::size_t>(read));
    }
  }
  return got == answer::again ? answer::failed : got;
}

// The names of the file's extended attributes, NUL after each; none where
// the file system has none.
bool names_of(int fd, std::string& names) {
  const answer got = whole_value(
      names, [fd](char* list, std::size_t size) { return ::flistxattr(fd, list, size); });
  if (got == answer::none_here) names.clear();
  return got == answer::done || got == answer::none_here;
}

// Gives a file its flags or XFS values: `get` reads them into a `Value`,
// `kept` says whether they are those wanted and `give` makes them so. Refused
// where the file system keeps others, or has none and some were wanted.
template <typename Value, typename Kept, typename Give>
answer give_checked(int fd, unsigned long get, unsigned long set, bool wanted, Kept kept,
                    Give give) noexcept {
  Value value{};
  const answer got = said(call::attribute, ::ioctl(fd, get, &value) == 0);
  if (got == answer::none_here) return wanted ? answer::refused : answer::done;
  if (got != answer::done || kept(value)) return got;
  give(value);
  const answer given =
      said(call::give, ::ioctl(fd, set, &value) == 0 && ::ioctl(fd, get, &value) == 0);
  return given == answer::done && !kept(value) ? answer::refused : given;
}

// What kept_attributes keeps of `fsx`.
std::array<unsigned, 4> kept_fsx(const struct fsxattr& fsx) noexcept {
  return {fsx.fsx_xflags & kUserXflags, fsx.fsx_extsize, fsx.fsx_cowextsize, fsx.fsx_projid};
}

}  // namespace

bool read_attributes(int fd, kept_attributes& kept) noexcept {
  try {
    std::string names;
    if (!names_of(fd, names)) return false;
    kept.extended.clear();
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
      const char* name = names.data() + at;
      kept.extended.emplace_back(name, std::string());
      const answer got = whole_value(
          kept.extended.back().second,
          [&](char* value, std::size_t size) { return ::fgetxattr(fd, name, value, size); });
      if (got != answer::done) return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  int flags = 0;
  if (!done_or_none(::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0)) return false;
  kept.flags = static_cast<unsigned>(flags) & kUserFlags;
  struct fsxattr fsx {};
  kept.has_fsx = ::ioctl(fd, FS_IOC_FSGETXATTR, &fsx) == 0;
  if (!done_or_none(kept.has_fsx)) return false;
  kept.fsx = kept_fsx(fsx);
  return true;
}

answer give_attributes(int fd, const kept_attributes& kept) noexcept {
  try {
    std::string present;
    if (!names_of(fd, present)) return answer::failed;
    for (std::size_t at = 0; at < present.size(); at += std::strlen(present.data() + at) + 1) {
      const char* name = present.data() + at;
      const auto wanted = [name](const auto& attribute) { return attribute.first == name; };
      if (std::any_of(kept.extended.begin(), kept.extended.end(), wanted)) continue;
      // One attribute may go with another (an ACL's other name on XFS).
      const answer removed = said(call::give, ::fremovexattr(fd, name) == 0);
      if (removed != answer::done) return removed;
    }
  } catch (const std::bad_alloc&) {
    return answer::failed;
  }
  for (const auto& attribute : kept.extended) {
    const answer set =
        said(call::give, ::fsetxattr(fd, attribute.first.c_str(), attribute.second.data(),
                                     attribute.second.size(), 0) == 0);
    if (set != answer::done) return set;
  }
  const answer flags = give_checked<int>(
      fd, FS_IOC_GETFLAGS, FS_IOC_SETFLAGS, kept.flags != 0,
      [&](int present) { return (static_cast<unsigned>(present) & kUserFlags) == kept.flags; },
      [&](int& present) {
        present = static_cast<int>((static_cast<unsigned>(present) & ~kUserFlags) | kept.flags);
      });
  if (flags != answer::done) return flags;
  return give_checked<struct fsxattr>(
      fd, FS_IOC_FSGETXATTR, FS_IOC_FSSETXATTR, kept.has_fsx,
      [&](const struct fsxattr& fsx) { return kept_fsx(fsx) == kept.fsx; },
      [&](struct fsxattr& fsx) {
        fsx.fsx_xflags = (fsx.fsx_xflags & ~kUserXflags) | kept.fsx[0];
        fsx.fsx_extsize = kept.fsx[1];
        fsx.fsx_cowextsize = kept.fsx[2];
        fsx.fsx_projid = kept.fsx[3];
      });
}

}  // namespace platform

#else

namespace platform {

bool read_attributes(int, kept_attributes&) noexcept {
  return true;
}

answer give_attributes(int, const kept_attributes&) noexcept {
  return answer::done;
}

}  // namespace platform

#endif
