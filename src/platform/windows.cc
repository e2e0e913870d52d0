// The platform on Windows. Standard input is read as the C runtime's
// text mode reads it (CR LF is one LF, a Ctrl-Z ends the input); everything
// is written in binary, so the bytes are those of every other platform.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// windows.h first
#include <io.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace platform {

struct output_file {
  static constexpr std::size_t path_capacity = 4096;

  HANDLE handle = INVALID_HANDLE_VALUE;
  bool replaces = false;               // written under `temporary`, moved at finish
  char temporary[path_capacity] = {};  // the temporary file's path
  char target[path_capacity] = {};     // the path it takes the place of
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

// Creates a new file beside the design file, under a name of the program's
// own that no other file has.
HANDLE create_temporary(output_file& file) noexcept {
  static unsigned attempt_counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int length =
        std::snprintf(file.temporary, output_file::path_capacity, ".%.64s.%lu-%u.tmp", file.target,
                      static_cast<unsigned long>(::GetCurrentProcessId()), attempt_counter++);
    if (length < 0 || static_cast<std::size_t>(length) >= output_file::path_capacity) break;
    HANDLE handle = ::CreateFileA(file.temporary, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (usable(handle) || ::GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

// Moves the temporary file over the target. Another program that has the
// target open for a moment (another save, a virus scanner) makes the move
// fail for that moment, so it is tried again for up to about a second.
bool move_into_place(const output_file& file) noexcept {
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExA(file.temporary, file.target, MOVEFILE_REPLACE_EXISTING)) return true;
    const DWORD error = ::GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 100) {
      return false;
    }
    ::Sleep(10);
  }
}

bool open_in_place(const char* name, output_file& file) noexcept {
  HANDLE handle = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!usable(handle)) return false;
  file.handle = handle;
  file.replaces = false;
  return true;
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
  if (std::strlen(name) >= output_file::path_capacity) return false;
  std::strcpy(file.target, name);
  const DWORD attributes = ::GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) return open_in_place(name, file);
    HANDLE handle = create_temporary(file);
    if (!usable(handle)) return open_in_place(name, file);
    file.handle = handle;
    file.replaces = true;
    return true;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return false;

  HANDLE existing =
      ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!usable(existing)) return false;
  const bool on_disk = ::GetFileType(existing) == FILE_TYPE_DISK;
  HANDLE handle = on_disk ? create_temporary(file) : INVALID_HANDLE_VALUE;
  if (!usable(handle)) {
    // A device, or a directory where no new file may be made: written in place.
    if (on_disk && !::SetEndOfFile(existing)) {
      ::CloseHandle(existing);
      return false;
    }
    file.handle = existing;
    file.replaces = false;
    return true;
  }
  ::CloseHandle(existing);
  file.handle = handle;
  file.replaces = true;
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

bool writes_in_place(const output_file& file) noexcept {
  return !file.replaces;
}

bool write_output(output_file& file, const char* data, std::size_t size) noexcept {
  return write_handle(handle_of(file), data, size);
}

bool finish_output(output_file* file) noexcept {
  bool done = ::CloseHandle(file->handle) != 0;
  if (file->replaces) {
    done = done && move_into_place(*file);
    if (!done) ::DeleteFileA(file->temporary);
  }
  delete file;
  return done;
}

void abandon_output(output_file* file) noexcept {
  ::CloseHandle(file->handle);
  if (file->replaces) ::DeleteFileA(file->temporary);
  delete file;
}

}  // namespace platform
