// The platform on Windows. Standard input is read in text mode, as the C
// runtime reads it (reads_text_mode); everything is written in binary, so
// the bytes are those of every other platform.
#define _CRT_RAND_S  // rand_s, for the new file's random name
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// windows.h first
#include <aclapi.h>
#include <io.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/temporary_name.h"

namespace platform {

// A save's record: the one handle that opens the name as a writer in place
// would (OPEN_ALWAYS, which makes a missing file but empties none), and the
// new file, made beside the file that handle reached and given its access
// list at creation.
struct save_file {
  static constexpr std::size_t path_capacity = 4096;

  HANDLE handle = INVALID_HANDLE_VALUE;  // the named file, as a writer in place opens it
  // The same file opened again for reading and writing: a file written in
  // place is locked, read back and written through this one handle, since
  // a lock keeps even this process's other handles out.
  HANDLE reader = INVALID_HANDLE_VALUE;
  HANDLE fresh = INVALID_HANDLE_VALUE;      // the new file
  char temporary[path_capacity] = {};       // the new file's path
  char target[path_capacity] = {};          // the path of the file the handle reached
  PSECURITY_DESCRIPTOR security = nullptr;  // the earlier file's access list and owner
  PSID owner = nullptr;                     // within `security`
  FILE_BASIC_INFO basic{};                  // its attributes and times
  BY_HANDLE_FILE_INFORMATION identity{};    // which file it is, and its links
  bool made = false;                        // the open made the file
  bool regular = false;
  bool gone = false;  // the name was found to be another file's when held again
};

namespace {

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

// A move held up by another program is tried this often, 10 ms apart.
constexpr int kMoveAttempts = 100;

// The new file and the file the open made, taken away by a console control
// event (Ctrl+C, a closed window) before the process ends; and the guard the
// event waits for, held while a file is opened or made and armed, moved over
// the name or written in place, as POSIX holds its ending signals.
HANDLE volatile armed[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
SRWLOCK guard = SRWLOCK_INIT;
std::atomic<bool> ending{false};  // a console event waits for the guard

// Marks the file `handle` (opened with DELETE) to be removed when it is
// closed: that very file, whatever name it has by then.
bool remove_on_close(HANDLE handle) noexcept {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return usable(handle) && ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                                        sizeof disposition) != 0;
}

// The armed files go when the process's handles close, as it ends.
BOOL WINAPI remove_and_end(DWORD) {
  ending = true;
  ::AcquireSRWLockExclusive(&guard);
  for (HANDLE handle : armed) remove_on_close(handle);
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
  return TRUE;
}

// A save that lets go while a console event waits does not take the guard
// again: the event ends the process first.
void hold() noexcept {
  static const bool installed = ::SetConsoleCtrlHandler(remove_and_end, TRUE) != 0;
  static_cast<void>(installed);
  ::AcquireSRWLockExclusive(&guard);
  if (!ending) return;
  ::ReleaseSRWLockExclusive(&guard);
  ::Sleep(INFINITE);
}

void let_go() noexcept {
  ::ReleaseSRWLockExclusive(&guard);
}

// Creates a new file beside `file.target` under a random name that no other
// file has, named in `file.temporary`, with `attributes` (the earlier file's
// access list) from its first moment.
HANDLE create_temporary(save_file& file, SECURITY_ATTRIBUTES* attributes) noexcept {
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
                          save_file::path_capacity - directory_length,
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
      ::GetFinalPathNameByHandleA(handle, to, save_file::path_capacity, FILE_NAME_NORMALIZED);
  return length > 0 && length < save_file::path_capacity;
}

// Opens the name and gathers what the table decides on.
save_facts gather(const char* name, save_file& file) noexcept {
  save_facts seen;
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
  seen.passing = !seen.opened && held_for_a_moment(::GetLastError());
  if (!seen.opened) return seen;
  seen.made = file.made = ::GetLastError() != ERROR_ALREADY_EXISTS;
  const DWORD type = ::GetFileType(file.handle);
  seen.kind = type == FILE_TYPE_DISK                                      ? file_kind::regular
              : type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR ? file_kind::unknown
                                                                          : file_kind::other;
  if (seen.kind != file_kind::regular) return seen;
  file.regular = !seen.made;
  if (seen.made) armed[0] = file.handle;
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
  return seen;
}

// The earlier file's access list (its protection from inheritance
// included), owner first, for a new file to be made with.
bool given_security(const save_file& file, SECURITY_DESCRIPTOR& given) noexcept {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  PACL dacl = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  return ::GetSecurityDescriptorControl(file.security, &control, &revision) &&
         ::GetSecurityDescriptorDacl(file.security, &present, &dacl, &defaulted) &&
         ::InitializeSecurityDescriptor(&given, SECURITY_DESCRIPTOR_REVISION) &&
         ::SetSecurityDescriptorOwner(&given, file.owner, FALSE) &&
         ::SetSecurityDescriptorDacl(&given, present, dacl, FALSE) &&
         ::SetSecurityDescriptorControl(&given, SE_DACL_PROTECTED, control & SE_DACL_PROTECTED);
}

void close_handle(HANDLE& handle) noexcept {
  if (usable(handle)) ::CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

// Marked first, so that a console event meanwhile finds it armed or marked.
void drop(HANDLE& handle, int slot) noexcept {
  remove_on_close(handle);
  armed[slot] = INVALID_HANDLE_VALUE;
  close_handle(handle);
}

// What a refusal `error` of the new file or its move says: that this
// directory takes no new file, or that the system is short of something.
step step_after(DWORD error) noexcept {
  const bool here = error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
                    error == ERROR_SHARING_VIOLATION || error == ERROR_NOT_SAME_DEVICE ||
                    error == ERROR_BUSY;
  return here ? step::refused : step::failed;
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

std::ptrdiff_t read_some(int fd, char* buffer, std::size_t size) noexcept {
  HANDLE handle = handle_of(fd);
  DWORD got = 0;
  if (usable(handle) &&
      ::ReadFile(handle, buffer, size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size), &got,
                 nullptr)) {
    return static_cast<std::ptrdiff_t>(got);
  }
  // A pipe whose writer has gone has simply ended.
  return usable(handle) && ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

bool write_all(int fd, const char* data, std::size_t size) noexcept {
  return write_handle(handle_of(fd), data, size);
}

save_file* look(const char* name, save_facts& seen) noexcept {
  save_file* file = new (std::nothrow) save_file;
  if (file == nullptr) return nullptr;
  hold();
  seen = gather(name, *file);
  let_go();
  return file;
}

bool open_reader(save_file& file) noexcept {
  if (!usable(file.reader) && usable(file.handle) && file.regular) {
    file.reader = ::ReOpenFile(file.handle, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  }
  return usable(file.reader);
}

bool write_through(save_file& file, const char* data, std::size_t size) noexcept {
  return write_handle(file.handle, data, size);
}

bool close_through(save_file& file) noexcept {
  const bool closed = ::CloseHandle(file.handle) != 0;
  file.handle = INVALID_HANDLE_VALUE;
  return closed;
}

step make_new(save_file& file, bool replacing) noexcept {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  static SECURITY_DESCRIPTOR given;
  if (replacing && !given_security(file, given)) return step_after(::GetLastError());
  attributes.lpSecurityDescriptor = &given;
  hold();
  file.fresh = create_temporary(file, replacing ? &attributes : nullptr);
  const DWORD error = ::GetLastError();
  if (usable(file.fresh)) armed[1] = file.fresh;
  let_go();
  if (!usable(file.fresh)) return step_after(error);
  FILE_BASIC_INFO kept{};
  kept.CreationTime = file.basic.CreationTime;  // the other times as they are
  kept.FileAttributes =
      file.basic.FileAttributes == 0 ? FILE_ATTRIBUTE_NORMAL : file.basic.FileAttributes;
  if (replacing && !::SetFileInformationByHandle(file.fresh, FileBasicInfo, &kept, sizeof kept))
    return step_after(::GetLastError());
  return step::done;
}

bool write_new(save_file& file, const char* data, std::size_t size) noexcept {
  return write_handle(file.fresh, data, size) && ::FlushFileBuffers(file.fresh);
}

// The handle a lock is taken on: the one a file written in place is
// written through, where it has been opened.
HANDLE locked_handle(const save_file& file) noexcept {
  return usable(file.reader) ? file.reader : file.handle;
}

step lock(save_file& file) noexcept {
  OVERLAPPED whole{};
  if (!::LockFileEx(locked_handle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    MAXDWORD, MAXDWORD, &whole)) {
    return ::GetLastError() == ERROR_LOCK_VIOLATION ? step::busy : step::failed;
  }
  hold();
  return step::done;
}

// After a move the lock went with the closed handle, and there is nothing
// to give back.
void unlock(save_file& file) noexcept {
  let_go();
  OVERLAPPED whole{};
  if (usable(locked_handle(file)))
    ::UnlockFileEx(locked_handle(file), 0, MAXDWORD, MAXDWORD, &whole);
}

void pause() noexcept {
  ::Sleep(10);
}

// The move replaces only a file that no one holds open, so the earlier file
// is closed first, and the file the open made goes at once, so that a
// refused move leaves nothing. A moment's hold on the target is waited out
// for up to about a second. After a refused move the earlier file is
// opened again, as the same file or found gone.
step put_new(save_file& file) noexcept {
  if (file.made) drop(file.handle, 0);
  close_handle(file.handle);
  close_handle(file.reader);
  DWORD error = NO_ERROR;
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExA(file.temporary, file.target,
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      armed[0] = armed[1] = INVALID_HANDLE_VALUE;
      close_handle(file.fresh);
      return step::done;
    }
    error = ::GetLastError();
    if (!held_for_a_moment(error) || attempt == kMoveAttempts) break;
    ::Sleep(10);
  }
  if (!file.made) {
    file.handle = ::CreateFileA(file.target, GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION now{};
    // A file that cannot be told to be the earlier one is not written in place.
    if (!::GetFileInformationByHandle(file.handle, &now)) close_handle(file.handle);
    file.gone = !(now.dwVolumeSerialNumber == file.identity.dwVolumeSerialNumber &&
                  now.nFileIndexHigh == file.identity.nFileIndexHigh &&
                  now.nFileIndexLow == file.identity.nFileIndexLow);
  }
  return step_after(error);
}

bool flush_directory(save_file&) noexcept {
  return true;  // the move wrote through
}

bool drop_new(save_file& file) noexcept {
  drop(file.fresh, 1);
  return true;
}

void drop_made(save_file& file) noexcept {
  drop(file.handle, 0);
}

bool name_gone(save_file& file) noexcept {
  return file.gone;
}

bool read_back(save_file& file, std::size_t, std::string& earlier) noexcept {
  LARGE_INTEGER size{};
  LARGE_INTEGER start{};
  if (!::GetFileSizeEx(file.reader, &size) ||
      !::SetFilePointerEx(file.reader, start, nullptr, FILE_BEGIN))
    return false;
  try {
    earlier.assign(static_cast<std::size_t>(size.QuadPart), '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t at = 0; at < earlier.size();) {
    const std::size_t left = earlier.size() - at;
    DWORD got = 0;
    if (!::ReadFile(file.reader, &earlier[at],
                    left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left), &got, nullptr) ||
        got == 0) {
      return false;
    }
    at += got;
  }
  return true;
}

bool write_at_start(save_file& file, const char* data, std::size_t size) noexcept {
  LARGE_INTEGER start{};
  return ::SetFilePointerEx(file.reader, start, nullptr, FILE_BEGIN) &&
         write_handle(file.reader, data, size) && ::SetEndOfFile(file.reader) &&
         ::FlushFileBuffers(file.reader);
}

void release(save_file* file) noexcept {
  close_handle(file->handle);
  close_handle(file->reader);
  close_handle(file->fresh);
  if (file->security != nullptr) ::LocalFree(file->security);
  delete file;
}

}  // namespace platform
