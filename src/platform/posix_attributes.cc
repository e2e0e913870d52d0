// Extended attributes of a design file, on Linux. Other systems, and the web
// edition's file systems, have none to keep.
#include "platform/posix_save.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace platform {
namespace {

// The attribute names of a file, each ended by a NUL; false if the list
// cannot be had. A file system without extended attributes has none.
template <typename Lister>
bool names_of(Lister list, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = list(nullptr, 0);
    if (size < 0) {
      if (errno != ENOTSUP) return false;
      names.clear();
      return true;
    }
    names.resize(static_cast<std::size_t>(size));
    if (size == 0) return true;
    const ssize_t got = list(names.data(), names.size());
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

}  // namespace

bool copy_extended_attributes(const char* earlier, int fd) noexcept {
  try {
    std::vector<char> wanted;
    std::vector<char> present;
    if (!names_of([&](char* to, std::size_t size) { return ::listxattr(earlier, to, size); },
                  wanted) ||
        !names_of([&](char* to, std::size_t size) { return ::flistxattr(fd, to, size); },
                  present)) {
      return false;
    }
    for (std::size_t at = 0; at < present.size(); at += std::strlen(present.data() + at) + 1) {
      const char* name = present.data() + at;
      if (!listed(wanted, name) && ::fremovexattr(fd, name) != 0) return false;
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < wanted.size(); at += std::strlen(wanted.data() + at) + 1) {
      const char* name = wanted.data() + at;
      ssize_t size;
      for (;;) {
        size = ::getxattr(earlier, name, nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        size = ::getxattr(earlier, name, value.data(), value.size());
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

}  // namespace platform

#else

namespace platform {

bool copy_extended_attributes(const char*, int) noexcept {
  return true;
}

}  // namespace platform

#endif
