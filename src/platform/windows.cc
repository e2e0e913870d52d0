// The platform on Windows. Standard input is read as the C runtime's
// text mode reads it (CR LF is one LF, a Ctrl-Z ends the input); everything
// is written in binary, so the bytes are those of every other platform.
#define _CRT_RAND_S  // rand_s, for the new file's random name
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// windows.h first
#include <aclapi.h>
#include <io.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/temporary_name.h"

namespace platform {

// How a save writes: as the data comes (a device), the whole design into the
// earlier file itself at the finish, or the whole design into a new file that
// then takes the earlier one's place.
struct output_file {
  static constexpr std::size_t path_capacity = 4096;
  enum class way { as_it_comes, in_place, replacing };

  HANDLE handle = INVALID_HANDLE_VALUE;
  way written = way::as_it_comes;
  char temporary[path_capacity] = {};  // replacing: the new file's path
  char target[path_capacity] = {};     // the path it takes the place of
  std::string content;                 // a regular file's content, written at finish
  bool failed = false;                 // the content could not be held
};

namespace {

constexpr char kCtrlZ = 26;

// What a text-mode reading carries between reads (input::carried).
constexpr int kNothingCarried = 0;
constexpr int kCarriesCarriageReturn = 1;  // a CR ended the last block
constexpr int kEnded = 2;                  // a Ctrl-Z was met: nothing more is read

void ignore_invalid_parameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned,
                              std::uintptr_t) {}

HANDLE handle_of(int fd) noexcept {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

HANDLE handle_of(const output_file& file) noexcept {
  return file.handle;
}

bool usable(HANDLE handle) noexcept {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr;
}

bool write_handle(HANDLE handle, const char* data, std::size_t size) noexcept {
  if (!usable(handle)) return false;
  while (size > 0) {
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

using way = output_file::way;

// Creates a new file beside `file.target` under a random name that no other
// file has, named in `file.temporary`.
HANDLE create_temporary(output_file& file) noexcept {
  const char* slash = std::strrchr(file.target, '\\');
  const char* other_slash = std::strrchr(file.target, '/');
  if (other_slash != nullptr && (slash == nullptr || other_slash > slash)) slash = other_slash;
  const std::size_t directory_length =
      slash == nullptr ? 0 : static_cast<std::size_t>(slash - file.target) + 1;
  std::memcpy(file.temporary, file.target, directory_length);
  for (int attempt = 0; attempt < VD_TEMPORARY_ATTEMPTS; ++attempt) {
    unsigned char random[VD_TEMPORARY_RANDOM_LENGTH];
    for (unsigned char& byte : random) {
      unsigned int value = 0;
      if (::rand_s(&value) != 0) value = ::GetTickCount() ^ (::GetCurrentProcessId() << 8);
      byte = static_cast<unsigned char>(value);
    }
    if (vd_temporary_name(file.temporary + directory_length,
                          output_file::path_capacity - directory_length,
                          file.target + directory_length, random) == 0) {
      break;
    }
    HANDLE handle = ::CreateFileA(file.temporary, GENERIC_WRITE | WRITE_DAC, FILE_SHARE_READ,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (usable(handle) || ::GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

// Whether another program has the file open for a moment (another save, a
// virus scanner), so that replacing it is tried again.
bool held_for_a_moment(DWORD error) noexcept {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

// Gives the new file what the earlier one has beyond its content: its access
// control list (as inherited or as set), its attributes and its creation
// time. False if any of it cannot be given.
bool take_over(HANDLE earlier, HANDLE fresh) noexcept {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(earlier, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                        nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  const bool is_protected = ::GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                            (control & SE_DACL_PROTECTED) != 0;
  const DWORD which =
      DACL_SECURITY_INFORMATION |
      (is_protected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
  const bool secured = ::SetSecurityInfo(fresh, SE_FILE_OBJECT, which, nullptr, nullptr, dacl,
                                         nullptr) == ERROR_SUCCESS;
  ::LocalFree(descriptor);
  FILE_BASIC_INFO basic{};
  if (!secured || !::GetFileInformationByHandleEx(earlier, FileBasicInfo, &basic, sizeof basic)) {
    return false;
  }
  FILE_BASIC_INFO kept{};
  kept.CreationTime = basic.CreationTime;  // the other times as they are
  kept.FileAttributes = basic.FileAttributes == 0 ? FILE_ATTRIBUTE_NORMAL : basic.FileAttributes;
  return ::SetFileInformationByHandle(fresh, FileBasicInfo, &kept, sizeof kept) != 0;
}

// Moves the flushed new file over the target in one step, through to the
// disk. A moment's hold on the target is waited out for up to about a second.
bool move_into_place(const output_file& file) noexcept {
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExA(file.temporary, file.target,
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    if (!held_for_a_moment(::GetLastError()) || attempt == 100) return false;
    ::Sleep(10);
  }
}

// Writes `content` over the disk file `handle` from its start, cut to length,
// and flushes it.
bool overwrite(HANDLE handle, const std::string& content) noexcept {
  LARGE_INTEGER start{};
  return ::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) &&
         write_handle(handle, content.data(), content.size()) && ::SetEndOfFile(handle) &&
         ::FlushFileBuffers(handle);
}

// Opens the named file itself, emptied first. A disk file is written at the
// finish, whole.
bool open_emptied(const char* name, output_file& file) noexcept {
  HANDLE handle = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!usable(handle)) return false;
  file.handle = handle;
  file.written = ::GetFileType(handle) == FILE_TYPE_DISK ? way::in_place : way::as_it_comes;
  return true;
}

// The path of the file `handle` is open on, links followed, into `to`.
bool final_path(HANDLE handle, char* to) noexcept {
  const DWORD length =
      ::GetFinalPathNameByHandleA(handle, to, output_file::path_capacity, FILE_NAME_NORMALIZED);
  return length > 0 && length < output_file::path_capacity;
}

}  // namespace

void prepare_streams(int, int) noexcept {
  // A descriptor that is not open must fail its call, not end the process.
  ::_set_invalid_parameter_handler(ignore_invalid_parameter);
}

bool is_regular_file(int fd) noexcept {
  HANDLE handle = handle_of(fd);
  return usable(handle) && ::GetFileType(handle) == FILE_TYPE_DISK;
}

bool reads_text_mode() noexcept {
  return true;
}

std::ptrdiff_t read_some(input& in, char* buffer, std::size_t size) noexcept {
  HANDLE handle = handle_of(in.fd);
  if (!usable(handle)) return -1;
  for (;;) {
    if (in.carried == kEnded) return 0;
    std::size_t start = 0;
    if (in.carried == kCarriesCarriageReturn) {
      buffer[start++] = '\r';
      in.carried = kNothingCarried;
    }
    const std::size_t room = size - start;
    DWORD got = 0;
    if (!::ReadFile(handle, buffer + start,
                    room > 0x40000000u ? 0x40000000u : static_cast<DWORD>(room), &got, nullptr)) {
      // A pipe whose writer has gone has simply ended.
      if (::GetLastError() != ERROR_BROKEN_PIPE) return -1;
      got = 0;
    }
    const std::size_t total = start + got;
    if (got == 0) return static_cast<std::ptrdiff_t>(total);  // a held CR, then the end

    std::size_t kept = 0;
    for (std::size_t i = 0; i < total; ++i) {
      const char c = buffer[i];
      if (c == kCtrlZ) {
        in.carried = kEnded;
        break;
      }
      if (c == '\r') {
        if (i + 1 == total) {
          in.carried = kCarriesCarriageReturn;  // whether an LF follows, the next block tells
          break;
        }
        if (buffer[i + 1] == '\n') continue;
      }
      buffer[kept++] = c;
    }
    if (kept > 0 || in.carried == kEnded) return static_cast<std::ptrdiff_t>(kept);
  }
}

bool write_all(int fd, const char* data, std::size_t size) noexcept {
  return write_handle(handle_of(fd), data, size);
}

namespace {

bool open_into(const char* name, output_file& file) noexcept {
  file.handle = INVALID_HANDLE_VALUE;
  file.content.clear();
  file.failed = false;
  // The target by its full path, so that the new file is made beside it.
  const DWORD full_length =
      ::GetFullPathNameA(name, output_file::path_capacity, file.target, nullptr);
  if (full_length == 0 || full_length >= output_file::path_capacity) {
    if (std::strlen(name) >= output_file::path_capacity) return false;
    std::strcpy(file.target, name);
  }
  const DWORD attributes = ::GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) return open_emptied(name, file);
    HANDLE handle = create_temporary(file);
    if (!usable(handle)) {
      return ::GetLastError() == ERROR_ACCESS_DENIED && open_emptied(name, file);
    }
    file.handle = handle;
    file.written = way::replacing;
    return true;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return false;

  HANDLE existing = ::CreateFileA(name, GENERIC_WRITE | READ_CONTROL,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!usable(existing)) return false;
  file.handle = existing;
  if (::GetFileType(existing) != FILE_TYPE_DISK) {
    file.written = way::as_it_comes;  // a device: written in place as the data comes
    return true;
  }
  // A file with other names is written in place, so that they all keep it.
  // A link named as the design file stays a link, and its target is replaced.
  file.written = way::in_place;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(existing, &information) || information.nNumberOfLinks > 1 ||
      ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !final_path(existing, file.target))) {
    return true;
  }
  HANDLE handle = create_temporary(file);
  if (!usable(handle)) {
    if (::GetLastError() == ERROR_ACCESS_DENIED) return true;  // a directory that takes no file
    ::CloseHandle(existing);
    file.handle = INVALID_HANDLE_VALUE;
    return false;
  }
  if (!take_over(existing, handle)) {
    ::CloseHandle(handle);
    ::DeleteFileA(file.temporary);
    return true;  // written in place
  }
  ::CloseHandle(existing);
  file.handle = handle;
  file.written = way::replacing;
  return true;
}

}  // namespace

output_file* open_output(const char* name) noexcept {
  output_file* file = new (std::nothrow) output_file;
  if (file != nullptr && !open_into(name, *file)) {
    delete file;
    file = nullptr;
  }
  return file;
}

bool writes_as_it_comes(const output_file& file) noexcept {
  return file.written == way::as_it_comes;
}

bool write_output(output_file& file, const char* data, std::size_t size) noexcept {
  if (file.written == way::as_it_comes) return write_handle(handle_of(file), data, size);
  try {
    file.content.append(data, size);
  } catch (const std::bad_alloc&) {
    file.failed = true;
    return false;
  }
  return true;
}

namespace {

bool finish(output_file& file) noexcept {
  HANDLE handle = handle_of(file);
  file.handle = INVALID_HANDLE_VALUE;
  if (file.written == way::as_it_comes) return ::CloseHandle(handle) != 0;
  if (file.written == way::in_place) {
    const bool done = !file.failed && overwrite(handle, file.content);
    return ::CloseHandle(handle) != 0 && done;
  }
  bool done = !file.failed && write_handle(handle, file.content.data(), file.content.size()) &&
              ::FlushFileBuffers(handle);
  done = ::CloseHandle(handle) != 0 && done;
  if (done && !move_into_place(file)) {
    // Replacing is refused: the earlier file, if any, gets the whole design
    // in place.
    HANDLE earlier = ::CreateFileA(file.target, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    done = usable(earlier) && overwrite(earlier, file.content);
    if (usable(earlier)) done = ::CloseHandle(earlier) != 0 && done;
    ::DeleteFileA(file.temporary);
    return done;
  }
  if (!done) ::DeleteFileA(file.temporary);
  return done;
}

}  // namespace

bool finish_output(output_file* file) noexcept {
  const bool done = finish(*file);
  delete file;
  return done;
}

void abandon_output(output_file* file) noexcept {
  ::CloseHandle(handle_of(*file));
  if (file->written == way::replacing) ::DeleteFileA(file->temporary);
  delete file;
}

}  // namespace platform
