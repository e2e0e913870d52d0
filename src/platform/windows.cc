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
#include "platform/save_table.h"
#include "platform/temporary_name.h"

namespace platform {

// A save as save_table.h decides it: the facts come from the one handle
// that opens the name as a writer in place would (OPEN_ALWAYS, which makes
// a missing file but empties none), and the new file is made beside the
// file that handle reached, given its access list at creation.
struct output_file {
  static constexpr std::size_t path_capacity = 4096;

  save::way way = save::way::refused;
  HANDLE handle = INVALID_HANDLE_VALUE;     // the named file, as a writer in place opens it
  HANDLE reader = INVALID_HANDLE_VALUE;     // the same file opened again for reading
  HANDLE fresh = INVALID_HANDLE_VALUE;      // made, replaced: the new file
  char temporary[path_capacity] = {};       // the new file's path
  char target[path_capacity] = {};          // the path of the file the handle reached
  PSECURITY_DESCRIPTOR security = nullptr;  // the earlier file's access list and owner
  PSID owner = nullptr;                     // within `security`
  FILE_BASIC_INFO basic{};                  // its attributes and times
  BY_HANDLE_FILE_INFORMATION identity{};    // which file it is, and its links
  bool readable = false;                    // the earlier content can be read back
  bool held_at_open = false;                // another program held the name for a moment
  std::string content;                      // a regular file's content, written at finish
  bool failed = false;                      // the content could not be held
  // What failed, if the save fails.
  save::failure failure = save::failure::content;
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

using save::failure;
using save::way;

// A lock held by another writer is waited for this long (see the manual page).
constexpr DWORD kLockWaitMilliseconds = 3000;
// A move held up by another program is tried this often, 10 ms apart.
constexpr int kMoveAttempts = 100;

// The new file and the file the open made, taken away by a console control
// event (Ctrl+C, a closed window) before the process ends.
HANDLE volatile armed[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};

// Marks the file `handle` (opened with DELETE) to be removed when it is
// closed: that very file, whatever name it has by then.
bool remove_on_close(HANDLE handle) noexcept {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return usable(handle) && ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                                        sizeof disposition) != 0;
}

BOOL WINAPI remove_and_end(DWORD) {
  for (HANDLE handle : armed) {
    if (remove_on_close(handle)) ::CloseHandle(handle);
  }
  return FALSE;  // then the default handler ends the process
}

void arm(int slot, HANDLE handle) noexcept {
  static bool installed = false;
  if (!installed) installed = ::SetConsoleCtrlHandler(remove_and_end, TRUE) != 0;
  armed[slot] = handle;
}

// Creates a new file beside `file.target` under a random name that no other
// file has, named in `file.temporary`, with `attributes` (the earlier file's
// access list) from its first moment.
HANDLE create_temporary(output_file& file, SECURITY_ATTRIBUTES* attributes) noexcept {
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
    HANDLE handle =
        ::CreateFileA(file.temporary, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (usable(handle) || ::GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

// Whether another program has the file open for a moment (another save, a
// virus scanner), so that replacing it is tried again.
bool held_for_a_moment(DWORD error) noexcept {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

// Whether the process may give a new file the owner `owner`: its own user,
// or a group of its own that may own what it makes (Administrators, for an
// elevated process).
bool may_give_owner(PSID owner) noexcept {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(TOKEN_GROUPS) unsigned char buffer[4096];
  DWORD size = 0;
  bool may = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
             ::EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, owner);
  if (!may && ::GetTokenInformation(token, TokenGroups, buffer, sizeof buffer, &size)) {
    const TOKEN_GROUPS* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer);
    for (DWORD i = 0; i < groups->GroupCount && !may; ++i) {
      may = (groups->Groups[i].Attributes & SE_GROUP_OWNER) != 0 &&
            ::EqualSid(groups->Groups[i].Sid, owner);
    }
  }
  ::CloseHandle(token);
  return may;
}

// The path of the file `handle` is open on, links followed, into `to`.
bool final_path(HANDLE handle, char* to) noexcept {
  const DWORD length =
      ::GetFinalPathNameByHandleA(handle, to, output_file::path_capacity, FILE_NAME_NORMALIZED);
  return length > 0 && length < output_file::path_capacity;
}

// The file `handle` opened again for reading.
HANDLE open_reader(HANDLE handle) noexcept {
  return ::ReOpenFile(handle, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      0);
}

// Opens the name and gathers what the table decides on.
save::facts look(const char* name, output_file& file) noexcept {
  save::facts seen;
  constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  constexpr DWORD kAccess = GENERIC_WRITE | READ_CONTROL | FILE_READ_ATTRIBUTES;
  file.handle = ::CreateFileA(name, kAccess | DELETE, kShared, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!usable(file.handle)) {
    // A device, or a file that may be written but not removed.
    file.handle =
        ::CreateFileA(name, kAccess, kShared, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  seen.opened = usable(file.handle);
  file.held_at_open = !seen.opened && held_for_a_moment(::GetLastError());
  if (!seen.opened) return seen;
  seen.made = ::GetLastError() != ERROR_ALREADY_EXISTS;
  const DWORD type = ::GetFileType(file.handle);
  seen.kind = type == FILE_TYPE_DISK                                      ? save::kind::regular
              : type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR ? save::kind::unknown
                                                                          : save::kind::other;
  if (seen.kind != save::kind::regular) return seen;
  if (seen.made) arm(0, file.handle);
  seen.directory_held = final_path(file.handle, file.target);
  BY_HANDLE_FILE_INFORMATION& information = file.identity;
  seen.facts_held =
      ::GetSecurityInfo(file.handle, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &file.owner,
                        nullptr, nullptr, nullptr, &file.security) == ERROR_SUCCESS &&
      ::GetFileInformationByHandleEx(file.handle, FileBasicInfo, &file.basic, sizeof file.basic) &&
      ::GetFileInformationByHandle(file.handle, &information);
  // Windows refuses a read-only file to a writer; Wine, run as root, may not.
  seen.opened = (file.basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  seen.one_name = information.nNumberOfLinks <= 1;  // 0: the file system does not say
  seen.own = seen.facts_held && may_give_owner(file.owner);
  file.reader = open_reader(file.handle);
  seen.readable = file.readable = usable(file.reader);
  return seen;
}

// The new file, with the earlier file's access list (its protection from
// inheritance included) from its first moment, and its attributes and
// creation time.
bool make_fresh(output_file& file) noexcept {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (file.way == way::replaced) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    PACL dacl = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    static SECURITY_DESCRIPTOR given;
    if (!::GetSecurityDescriptorControl(file.security, &control, &revision) ||
        !::GetSecurityDescriptorDacl(file.security, &present, &dacl, &defaulted) ||
        !::InitializeSecurityDescriptor(&given, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorOwner(&given, file.owner, FALSE) ||
        !::SetSecurityDescriptorDacl(&given, present, dacl, FALSE) ||
        !::SetSecurityDescriptorControl(&given, SE_DACL_PROTECTED, control & SE_DACL_PROTECTED)) {
      return false;
    }
    attributes.lpSecurityDescriptor = &given;
  }
  file.fresh = create_temporary(file, file.way == way::replaced ? &attributes : nullptr);
  if (!usable(file.fresh)) return false;
  arm(1, file.fresh);
  if (file.way == way::made) return true;
  FILE_BASIC_INFO kept{};
  kept.CreationTime = file.basic.CreationTime;  // the other times as they are
  kept.FileAttributes =
      file.basic.FileAttributes == 0 ? FILE_ATTRIBUTE_NORMAL : file.basic.FileAttributes;
  return ::SetFileInformationByHandle(file.fresh, FileBasicInfo, &kept, sizeof kept) != 0;
}

void drop(HANDLE& handle, int slot) noexcept {
  if (slot >= 0) armed[slot] = INVALID_HANDLE_VALUE;
  if (usable(handle)) {
    remove_on_close(handle);
    ::CloseHandle(handle);
  }
  handle = INVALID_HANDLE_VALUE;
}

// Takes or gives back the lock on the whole file that every save of it
// takes, waiting a bounded time for another writer to let go.
bool lock_whole_file(HANDLE handle, bool take) noexcept {
  OVERLAPPED whole{};
  if (!take) return ::UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole) != 0;
  for (DWORD waited = 0;; waited += 10) {
    if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                     MAXDWORD, &whole)) {
      return true;
    }
    if (::GetLastError() != ERROR_LOCK_VIOLATION || waited >= kLockWaitMilliseconds) return false;
    ::Sleep(10);
  }
}

// Writes `content` over the disk file `handle` from its start, cut to length,
// and flushes it.
bool write_at_start(HANDLE handle, const std::string& content) noexcept {
  LARGE_INTEGER start{};
  return ::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) &&
         write_handle(handle, content.data(), content.size()) && ::SetEndOfFile(handle) &&
         ::FlushFileBuffers(handle);
}

// What the file holds now, read through `reader`.
bool read_back(HANDLE reader, std::string& held) noexcept {
  LARGE_INTEGER size{};
  LARGE_INTEGER start{};
  if (!::GetFileSizeEx(reader, &size) || !::SetFilePointerEx(reader, start, nullptr, FILE_BEGIN))
    return false;
  try {
    held.assign(static_cast<std::size_t>(size.QuadPart), '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t at = 0; at < held.size();) {
    const std::size_t left = held.size() - at;
    DWORD got = 0;
    if (!::ReadFile(reader, &held[at], left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left),
                    &got, nullptr) ||
        got == 0) {
      return false;
    }
    at += got;
  }
  return true;
}

// In place: the whole design over the earlier file, locked; a failed write
// puts the earlier content back.
bool write_in_place(output_file& file) noexcept {
  file.way = way::in_place;
  if (file.failed) return false;
  if (!lock_whole_file(file.handle, true)) {
    file.failure = failure::lock_wait;
    return false;
  }
  std::string earlier;
  bool done = read_back(file.reader, earlier);
  if (done && !write_at_start(file.handle, file.content)) {
    if (!write_at_start(file.handle, earlier)) file.failure = failure::put_back;
    done = false;
  }
  lock_whole_file(file.handle, false);
  return done;
}

// What a failure to make the new file says: that this directory takes no new
// file (written in place instead), or that the system is short of something.
failure what_failed(DWORD error) noexcept {
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
                 error == ERROR_SHARING_VIOLATION || error == ERROR_NOT_SAME_DEVICE ||
                 error == ERROR_BUSY
             ? failure::new_file_refused
             : failure::content;
}

// Made or replaced: the new file written, flushed and moved over the name in
// one step, through to the disk. A moment's hold on the target is waited out
// for up to about a second.
bool write_fresh(output_file& file) noexcept {
  if (file.failed || !write_handle(file.fresh, file.content.data(), file.content.size()) ||
      !::FlushFileBuffers(file.fresh)) {
    drop(file.fresh, 1);
    return false;
  }
  // The earlier file is closed first: the move replaces only a file that no
  // one holds open. The file the open made goes at once, so that a refused
  // move leaves nothing.
  if (file.way == way::made) drop(file.handle, 0);
  for (HANDLE* handle : {&file.handle, &file.reader}) {
    if (usable(*handle)) ::CloseHandle(*handle);
    *handle = INVALID_HANDLE_VALUE;
  }
  DWORD error = NO_ERROR;
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExA(file.temporary, file.target,
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      armed[0] = armed[1] = INVALID_HANDLE_VALUE;
      ::CloseHandle(file.fresh);
      file.fresh = INVALID_HANDLE_VALUE;
      return true;
    }
    error = ::GetLastError();
    if (!held_for_a_moment(error) || attempt == kMoveAttempts) break;
    ::Sleep(10);
  }
  drop(file.fresh, 1);
  if (!save::in_place_after(file.way, what_failed(error), file.readable)) return false;
  // The earlier file again, written in place only if it is still that file.
  file.handle = ::CreateFileA(file.target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  file.reader = open_reader(file.handle);
  BY_HANDLE_FILE_INFORMATION now{};
  if (!usable(file.reader) || !::GetFileInformationByHandle(file.handle, &now)) return false;
  if (now.dwVolumeSerialNumber == file.identity.dwVolumeSerialNumber &&
      now.nFileIndexHigh == file.identity.nFileIndexHigh &&
      now.nFileIndexLow == file.identity.nFileIndexLow) {
    return write_in_place(file);
  }
  // Another save replaced the file meanwhile: this design goes to the name
  // as it is now, as a save of its own.
  output_file* again = open_output(file.target);
  return again != nullptr && write_output(*again, file.content.data(), file.content.size()) &&
         finish_output(again);
}

bool open_into(const char* name, output_file& file) noexcept {
  const save::facts seen = look(name, file);
  file.way = save::decide(seen);
  if ((file.way == way::made || file.way == way::replaced) && !make_fresh(file)) {
    const DWORD error = ::GetLastError();
    drop(file.fresh, 1);
    if (!save::in_place_after(file.way, what_failed(error), seen.readable)) {
      if (seen.made) drop(file.handle, 0);
      return false;
    }
    file.way = way::in_place;
  }
  if (file.way == way::refused && seen.made) drop(file.handle, 0);
  return file.way != way::refused;
}

void release(output_file* file) noexcept {
  if (usable(file->handle)) ::CloseHandle(file->handle);
  if (usable(file->reader)) ::CloseHandle(file->reader);
  if (usable(file->fresh)) ::CloseHandle(file->fresh);
  if (file->security != nullptr) ::LocalFree(file->security);
  delete file;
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

output_file* open_output(const char* name) noexcept {
  // A name that another save is replacing at that moment is tried again.
  for (int attempt = 0;; ++attempt) {
    output_file* file = new (std::nothrow) output_file;
    if (file == nullptr || open_into(name, *file)) return file;
    const bool again = file->held_at_open && attempt < kMoveAttempts;
    release(file);
    if (!again) return nullptr;
    ::Sleep(10);
  }
}

bool writes_as_it_comes(const output_file& file) noexcept {
  return file.way == way::as_it_comes;
}

bool write_output(output_file& file, const char* data, std::size_t size) noexcept {
  if (file.way == way::as_it_comes) return write_handle(file.handle, data, size);
  try {
    file.content.append(data, size);
  } catch (const std::bad_alloc&) {
    file.failed = true;
    return false;
  }
  return true;
}

bool finish_output(output_file* file) noexcept {
  bool done = false;
  switch (file->way) {
    case way::as_it_comes:
      done = ::CloseHandle(file->handle) != 0;
      file->handle = INVALID_HANDLE_VALUE;
      break;
    case way::in_place:
      done = write_in_place(*file);
      break;
    case way::made:
    case way::replaced:
      done = write_fresh(*file);
      break;
    case way::refused:
      break;
  }
  if (!done && save::after(file->way, file->failure) == save::leaves::nothing) {
    drop(file->handle, 0);
  }
  release(file);
  return done;
}

void abandon_output(output_file* file) noexcept {
  drop(file->fresh, 1);
  if (save::after(file->way, failure::content) == save::leaves::nothing) drop(file->handle, 0);
  release(file);
}

}  // namespace platform
