// The platform on Windows: input read in text mode, as the C runtime reads it,
// output in binary; every name a wide \\?\ path, so that any folder name and
// any length the system allows is the folder saved to.
#define _CRT_RAND_S  // rand_s, for the new file's random name
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// windows.h first
#include <aclapi.h>
#include <io.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>

#include "platform/platform.h"
#include "platform/temporary_name.h"

namespace platform {

// A save's record: the file the name reached, its folder, and the new file.
struct save_file {
  static constexpr std::size_t path_capacity = 32768;  // the longest path Windows has
  HANDLE handle = INVALID_HANDLE_VALUE;     // the name's file; opened again to be read back
  HANDLE fresh = INVALID_HANDLE_VALUE;      // the new file
  HANDLE directory = INVALID_HANDLE_VALUE;  // the folder, held to be flushed
  wchar_t target[path_capacity] = {};       // the path of the file the handle reached
  wchar_t temporary[path_capacity] = {};    // the new file's path, or a folder's
  alignas(FILE_RENAME_INFO) unsigned char renaming[sizeof(FILE_RENAME_INFO) + sizeof target] = {};
  char name[VD_TEMPORARY_BASE_LIMIT + 1] = {};
  PSECURITY_DESCRIPTOR security = nullptr;  // the earlier file's owner, group, lists
  PSID owner = nullptr, group = nullptr;    // within `security`
  PACL dacl = nullptr, label = nullptr;     // within `security`: its access and integrity lists
  FILE_BASIC_INFO basic{};                  // its attributes and times
  BY_HANDLE_FILE_INFORMATION identity{};    // which file it is, and its links
  bool made = false, astray = false;  // the open made the file; the moved one is not at the name
  OVERLAPPED whole{};                 // the whole file, to lock
  std::unique_ptr<char[]> earlier;    // its content, kept by read_back
  DWORD earlier_length = 0;           // how much of it
};

namespace {

// The calls whose errors a save sorts, one bit each.
// clang-format off
enum call : unsigned { opening = 1, making = 2, giving = 4, locking = 8, renaming = 16,
                       flushing = 32, reading = 64, every = 127 };

// What an error means to the calls a row names; the first such row decides.
constexpr struct { unsigned calls; step means; DWORD errors[13]; } kMeanings[] = {
    // Another program holds the file for a moment (never the new file's lists).
    {every & ~giving, step::busy, {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION}},
    {making, step::busy, {ERROR_ALREADY_EXISTS, ERROR_FILE_EXISTS}},  // a random name taken
    // The file system has no locks, or cannot flush a file or folder.
    {locking | flushing, step::done, {ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED,
     ERROR_CALL_NOT_IMPLEMENTED, ERROR_INVALID_PARAMETER}},
    {reading, step::done, {ERROR_BROKEN_PIPE, ERROR_HANDLE_EOF}},  // a pipe whose writer has gone
    // This folder, file or file system takes no such file or name or call.
    {every & ~locking, step::refused, {ERROR_ALREADY_EXISTS, ERROR_FILE_EXISTS,
     ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED, ERROR_CALL_NOT_IMPLEMENTED, ERROR_ACCESS_DENIED,
     ERROR_WRITE_PROTECT, ERROR_NOT_SAME_DEVICE, ERROR_BUSY, ERROR_PRIVILEGE_NOT_HELD,
     ERROR_INVALID_OWNER, ERROR_INVALID_PRIMARY_GROUP, ERROR_FILENAME_EXCED_RANGE}},
};
// clang-format on

// What `error` after the call `what` means to a save; one no row names fails.
step sorted(call what, DWORD error) noexcept {
  for (const auto& m : kMeanings)
    for (const DWORD listed : m.errors)
      if ((m.calls & what) != 0 && listed == error && error != NO_ERROR) return m.means;
  return error == NO_ERROR ? step::done : step::failed;
}

// The answer to a call that `succeeded` or not, its error read right after it.
step said(call what, bool succeeded) noexcept {
  return sorted(what, succeeded ? NO_ERROR : ::GetLastError());
}

// Whether `handle` is on the disk, or its file system cannot flush it.
bool flushed(HANDLE handle) noexcept {
  return said(call::flushing, ::FlushFileBuffers(handle)) == step::done;
}

bool usable(HANDLE handle) noexcept {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr;
}

DWORD chunk_of(std::size_t size) noexcept {
  return static_cast<DWORD>(std::min<std::size_t>(size, 0x40000000u));
}

bool write_handle(HANDLE handle, const char* data, std::size_t size) noexcept {
  for (DWORD written = 0; size > 0; data += written, size -= written)
    if (!::WriteFile(handle, data, chunk_of(size), &written, nullptr) || written == 0) return false;
  return true;
}

// The new file and the one the open made, which a console event (Ctrl+C, a
// closed window) removes as the process ends, once it has the guard.
HANDLE volatile armed[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
SRWLOCK guard = SRWLOCK_INIT;
std::atomic<bool> ending{false};  // a console event waits for the guard

// Marks the file `handle` (opened with DELETE) to go when it is closed.
bool remove_on_close(HANDLE handle) noexcept {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return usable(handle) && ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                                        sizeof disposition) != 0;
}

// The armed files go when the process's handles close, as it ends.
BOOL WINAPI remove_and_end(DWORD) {
  ending = true;
  ::AcquireSRWLockExclusive(&guard);
  for (HANDLE handle : armed) remove_on_close(handle);
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

// Once a console event waits, the guard is not taken again.
void hold() noexcept {
  [[maybe_unused]] static const BOOL installed = ::SetConsoleCtrlHandler(remove_and_end, TRUE);
  ::AcquireSRWLockExclusive(&guard);
  if (!ending) return;
  ::ReleaseSRWLockExclusive(&guard);
  ::Sleep(INFINITE);
}

void close_handle(HANDLE& handle) noexcept {
  if (usable(handle)) ::CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kAccess = GENERIC_WRITE | READ_CONTROL | FILE_READ_ATTRIBUTES;
constexpr DWORD kLockNow = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;

// Whether `handle` is the file `was` tells of.
bool is(const BY_HANDLE_FILE_INFORMATION& was, HANDLE handle) noexcept {
  BY_HANDLE_FILE_INFORMATION now{};
  return ::GetFileInformationByHandle(handle, &now) &&
         now.dwVolumeSerialNumber == was.dwVolumeSerialNumber &&
         now.nFileIndexHigh == was.nFileIndexHigh && now.nFileIndexLow == was.nFileIndexLow;
}

// Whether `path` names the file `held` is (by default itself, not a link).
bool names(const wchar_t* path, HANDLE held, DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT) noexcept {
  BY_HANDLE_FILE_INFORMATION was{};
  HANDLE named = ::CreateFileW(path, FILE_READ_ATTRIBUTES, kShared, nullptr, OPEN_EXISTING,
                               flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool same = ::GetFileInformationByHandle(held, &was) && is(was, named);
  close_handle(named);
  return same;
}

// False if `path` still names a file: Wine may fail the removal, and not say.
bool drop(HANDLE& handle, int slot, const wchar_t* path) noexcept {
  if (!usable(handle)) return true;
  const bool marked = remove_on_close(handle);
  armed[slot] = INVALID_HANDLE_VALUE;
  close_handle(handle);
  return marked && ::GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES;
}

// The \\?\ path of the name in the current directory, into `file.target`.
bool path_of(save_file& file) noexcept {
  constexpr int kCapacity = static_cast<int>(save_file::path_capacity);
  const wchar_t* current = file.temporary;
  const DWORD length = ::GetCurrentDirectoryW(kCapacity, file.temporary);
  if (length == 0 || length >= kCapacity) return false;
  const bool prefixed = std::wcsncmp(current, L"\\\\?\\", 4) == 0;
  const bool shared = !prefixed && std::wcsncmp(current, L"\\\\", 2) == 0;  // \\server\share
  const wchar_t* prefix = prefixed ? L"" : shared ? L"\\\\?\\UNC" : L"\\\\?\\";
  const wchar_t* slash = current[length - 1] == L'\\' ? L"" : L"\\";
  const int folder = std::swprintf(file.target, kCapacity, L"%ls%ls%ls", prefix,
                                   current + (shared ? 1 : 0), slash);
  return folder > 0 && folder < kCapacity &&
         ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, file.name, -1, file.target + folder,
                               kCapacity - folder) != 0;
}

// The path of the folder of `file.target`, into `file.temporary`.
const wchar_t* folder_of(save_file& file) noexcept {
  const wchar_t* slash = std::wcsrchr(file.target, L'\\');  // one after \\?\C: at least
  // A volume's root keeps its backslash (\\?\C:\), as a share's does (\\?\UNC\srv\share\).
  const bool root =
      slash[-1] == L':' || (std::wcsncmp(file.target, L"\\\\?\\UNC\\", 8) == 0 &&
                            std::count<const wchar_t*>(file.target, slash, L'\\') == 5);
  *std::copy<const wchar_t*>(file.target, slash + (root ? 1 : 0), file.temporary) = L'\0';
  return file.temporary;
}

// Holds the folder of the file reached, if the name there is that very file.
bool hold_directory(save_file& file) noexcept {
  DWORD length = 0;  // the path as it was opened, where the file system cannot normalize it
  for (const DWORD form : {FILE_NAME_NORMALIZED, FILE_NAME_OPENED})
    if (length == 0)
      length = ::GetFinalPathNameByHandleW(file.handle, file.target, save_file::path_capacity,
                                           form | VOLUME_NAME_DOS);
  if (length == 0 || length >= save_file::path_capacity) return false;
  file.directory = ::CreateFileW(folder_of(file), FILE_ADD_FILE | FILE_READ_ATTRIBUTES, kShared,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (!usable(file.directory) || !names(file.target, file.handle)) close_handle(file.directory);
  return usable(file.directory);
}

// Opens the name and gathers what the table decides on.
save_facts gather(const char* name, save_file& file) noexcept {
  save_facts seen;
  if (std::strlen(name) > VD_TEMPORARY_BASE_LIMIT) return seen;
  std::strcpy(file.name, name);
  if (!path_of(file)) return seen;
  hold();  // until the file the open makes is armed
  // Made, or else opened as it is: OPEN_ALWAYS (under Wine) can make a file and say not.
  for (const DWORD access : {kAccess | DELETE, kAccess})           // then a device, or a file
    for (const DWORD disposition : {CREATE_NEW, OPEN_EXISTING}) {  // that may not be removed
      if (usable(file.handle)) break;
      file.handle = ::CreateFileW(file.target, access, kShared, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
      file.made = disposition == CREATE_NEW;
    }
  seen.opened = usable(file.handle);
  seen.passing = !seen.opened && said(call::opening, false) == step::busy;  // the last open's
  if (file.made) armed[0] = file.handle;
  ::ReleaseSRWLockExclusive(&guard);
  if (!seen.opened) return seen;
  seen.made = file.made;
  const DWORD type = ::GetFileType(file.handle);
  seen.kind = type == FILE_TYPE_DISK                                      ? file_kind::regular
              : type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR ? file_kind::unknown
                                                                          : file_kind::other;
  if (seen.kind != file_kind::regular) return seen;
  seen.directory_held = hold_directory(file);
  if (!seen.directory_held) path_of(file);  // no folder held: the name is the one opened
  constexpr SECURITY_INFORMATION kLists = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                          DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;
  seen.facts_held =  // which file it is first: a move that did not happen asks it again
      ::GetFileInformationByHandle(file.handle, &file.identity) &&
      ::GetSecurityInfo(file.handle, SE_FILE_OBJECT, kLists, &file.owner, &file.group, &file.dacl,
                        &file.label, &file.security) == ERROR_SUCCESS &&
      ::GetFileInformationByHandleEx(file.handle, FileBasicInfo, &file.basic, sizeof file.basic);
  // Windows refuses a read-only file to a writer; Wine, run as root, may not.
  seen.opened = (file.basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  seen.one_name = file.identity.nNumberOfLinks <= 1;  // 0: the file system does not say
  seen.own = seen.facts_held;  // the system judges the owner as the new file is made
  return seen;
}

// The attributes a new file can be given as the earlier one has them.
constexpr DWORD kGiven = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Done, with `given` the earlier file's owner, group and access list, if a new
// file can have all the earlier has: no other attribute, label or stream.
step carried(const save_file& file, SECURITY_DESCRIPTOR& given) noexcept {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0, volume = 0, low = 0, high = 0;
  if ((file.basic.FileAttributes & ~kGiven) != 0 ||
      (file.label != nullptr && file.label->AceCount > 0) ||
      !(::GetSecurityDescriptorControl(file.security, &control, &revision) &&
        ::InitializeSecurityDescriptor(&given, SECURITY_DESCRIPTOR_REVISION) &&
        ::SetSecurityDescriptorOwner(&given, file.owner, FALSE) &&
        ::SetSecurityDescriptorGroup(&given, file.group, FALSE) &&
        ::SetSecurityDescriptorDacl(&given, (control & SE_DACL_PRESENT) != 0, file.dacl, FALSE) &&
        ::SetSecurityDescriptorControl(&given, SE_DACL_PROTECTED, control & SE_DACL_PROTECTED)))
    return step::refused;
  // A file system that does not say what it holds may hold anything.
  if (::GetVolumeInformationByHandleW(file.handle, nullptr, 0, nullptr, nullptr, &volume, nullptr,
                                      0) &&
      (volume & (FILE_NAMED_STREAMS | FILE_SUPPORTS_EXTENDED_ATTRIBUTES)) == 0)
    return step::done;
  HANDLE reading = ::ReOpenFile(file.handle, GENERIC_READ, kShared, 0);
  if (!usable(reading)) return said(call::making, false);
  void* context = nullptr;
  WIN32_STREAM_ID stream{};  // each stream's header, whose content is skipped
  constexpr DWORD kHeader = offsetof(WIN32_STREAM_ID, cStreamName);
  bool only = true;
  for (DWORD got = 1; only && got != 0;)
    only = ::BackupRead(reading, reinterpret_cast<BYTE*>(&stream), kHeader, &got, FALSE, FALSE,
                        &context) &&
           (got == 0 ||
            (got == kHeader && stream.dwStreamId == BACKUP_DATA && stream.dwStreamNameSize == 0 &&
             (::BackupSeek(reading, stream.Size.LowPart, stream.Size.HighPart, &low, &high,
                           &context) ||
              (low == stream.Size.LowPart && high == static_cast<DWORD>(stream.Size.HighPart)))));
  ::BackupRead(reading, nullptr, 0, &low, TRUE, FALSE, &context);
  ::CloseHandle(reading);
  return only ? step::done : step::refused;
}

// Makes the new file at a random name beside the earlier, into `temporary`,
// with `attributes` at once; not shared for removal, as its handle renames it.
step create_temporary(save_file& file, SECURITY_ATTRIBUTES* attributes) noexcept {
  wchar_t* const start =
      std::copy(file.target, std::wcsrchr(file.target, L'\\') + 1, file.temporary);
  for (int attempt = 0; attempt < VD_TEMPORARY_ATTEMPTS; ++attempt) {
    unsigned int random[VD_TEMPORARY_RANDOM_LENGTH / sizeof(unsigned int) + 1];
    for (unsigned int& value : random)
      if (::rand_s(&value) != 0) return step::failed;  // the system has no randomness to give
    char name[VD_TEMPORARY_BASE_LIMIT + 32];
    const std::size_t length = vd_temporary_name(name, sizeof name, file.name,
                                                 reinterpret_cast<const unsigned char*>(random));
    if (start + length >= file.temporary + save_file::path_capacity) return step::refused;
    std::copy(name, name + length + 1, start);
    hold();
    file.fresh = ::CreateFileW(file.temporary, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES,
                               kShared & ~FILE_SHARE_DELETE, attributes, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    const step made = said(call::making, usable(file.fresh));
    armed[1] = file.fresh;
    ::ReleaseSRWLockExclusive(&guard);
    if (made != step::busy) return made;  // busy: the name is taken, and another is tried
  }
  return step::failed;
}

}  // namespace

void prepare_streams(int, int) noexcept {
  // A descriptor that is not open must fail its call, not end the process.
  ::_set_invalid_parameter_handler([](auto...) {});
}

bool is_regular_file(int fd) noexcept {
  return ::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))) == FILE_TYPE_DISK;
}

bool reads_text_mode() noexcept {
  return true;
}

std::ptrdiff_t read_some(int fd, char* buffer, std::size_t size) noexcept {
  DWORD got = 0;  // none, where the input has ended
  const BOOL read = ::ReadFile(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), buffer,
                               chunk_of(size), &got, nullptr);
  return said(call::reading, read != 0) == step::done ? static_cast<std::ptrdiff_t>(got) : -1;
}

bool write_all(int fd, const char* data, std::size_t size) noexcept {
  return write_handle(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), data, size);
}

save_file* look(const char* name, save_facts& seen) noexcept {
  save_file* file = new (std::nothrow) save_file;
  if (file != nullptr) seen = gather(name, *file);
  return file;
}

// The reader takes the handle's place; one refused (even by sharing) is none.
bool open_reader(save_file& file) noexcept {
  if (file.made) return false;  // empty, and no earlier content to put back
  HANDLE reader = ::ReOpenFile(file.handle, GENERIC_READ | GENERIC_WRITE, kShared, 0);
  if (!usable(reader)) return false;
  ::CloseHandle(std::exchange(file.handle, reader));
  return true;
}

bool write_through(save_file& file, const char* data, std::size_t size) noexcept {
  return write_handle(file.handle, data, size);
}

bool close_through(save_file& file) noexcept {
  return ::CloseHandle(std::exchange(file.handle, INVALID_HANDLE_VALUE)) != 0;
}

// Refused where the new file cannot have just what the earlier has.
step make_new(save_file& file, bool replacing) noexcept {
  if (!replacing) return create_temporary(file, nullptr);
  static SECURITY_DESCRIPTOR given;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &given, FALSE};
  step made = carried(file, given);
  if (made == step::done) made = create_temporary(file, &attributes);
  if (made != step::done) return made;
  FILE_BASIC_INFO kept{}, now{};  // its times but the creation's as they are
  kept.CreationTime = file.basic.CreationTime;
  kept.FileAttributes =
      file.basic.FileAttributes == 0 ? FILE_ATTRIBUTE_NORMAL : file.basic.FileAttributes;
  if (!::SetFileInformationByHandle(file.fresh, FileBasicInfo, &kept, sizeof kept) ||
      !::GetFileInformationByHandleEx(file.fresh, FileBasicInfo, &now, sizeof now))
    return said(call::giving, false);
  return (now.FileAttributes & ~kGiven) != 0 ? step::refused : step::done;
}

bool write_new(save_file& file, const char* data, std::size_t size) noexcept {
  return write_handle(file.fresh, data, size) && flushed(file.fresh);
}

// No file held (a move did not happen), or a file system without locks: done.
step lock(save_file& file) noexcept {
  const step taken =
      said(call::locking, !usable(file.handle) || ::LockFileEx(file.handle, kLockNow, 0, MAXDWORD,
                                                               MAXDWORD, &file.whole));
  if (taken == step::done) hold();
  return taken;
}

// After a move the lock went with the closed handle: no handle, no unlock.
void unlock(save_file& file) noexcept {
  ::ReleaseSRWLockExclusive(&guard);
  ::UnlockFileEx(file.handle, 0, MAXDWORD, MAXDWORD, &file.whole);
}

void pause() noexcept {
  ::Sleep(10);
}

// Renamed by its handle to the whole path once the held file is closed (only
// a file no one holds open is replaced), then looked for there (else the flush
// fails); else the name is opened again, a made file only if it is still there.
step put_new(save_file& file) noexcept {
  FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(file.renaming);
  rename->ReplaceIfExists = TRUE;
  rename->FileNameLength = static_cast<DWORD>(std::wcslen(file.target) * sizeof(wchar_t));
  std::copy(file.target, file.target + save_file::path_capacity, rename->FileName);
  armed[0] = INVALID_HANDLE_VALUE;
  close_handle(file.handle);
  const step renamed =
      said(call::renaming,
           ::SetFileInformationByHandle(file.fresh, FileRenameInfo, rename, sizeof file.renaming));
  if (renamed == step::done) {
    armed[1] = INVALID_HANDLE_VALUE;
    file.astray = !names(file.target, file.fresh) || !names(folder_of(file), file.directory, 0);
    return step::done;
  }
  file.handle = ::CreateFileW(file.target, kAccess | (file.made ? DELETE : 0), kShared, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const step reopened = said(call::opening, usable(file.handle));
  if (file.made && !is(file.identity, file.handle)) close_handle(file.handle);
  if (file.made) armed[0] = file.handle;
  return reopened == step::done ? renamed : reopened;
}

bool flush_directory(save_file& file) noexcept {
  if (usable(file.fresh) && !flushed(file.fresh)) return false;
  close_handle(file.fresh);
  return flushed(file.directory) && !file.astray;
}

bool drop_new(save_file& file) noexcept {
  return drop(file.fresh, 1, file.temporary);
}

void drop_made(save_file& file) noexcept {
  drop(file.handle, 0, file.target);
}

bool name_gone(save_file& file) noexcept {
  return !names(file.target, file.handle, 0) || !is(file.identity, file.handle);
}

// At most 1 MiB, kept in memory; read from the reader's start, where it opened.
bool read_back(save_file& file, std::size_t) noexcept {
  if (file.made) return true;  // empty, and open to writing only
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.handle, &size) || size.QuadPart > 1 << 20) return false;
  file.earlier.reset(new (std::nothrow) char[size.LowPart + 1]);  // one at least
  return file.earlier &&
         ::ReadFile(file.handle, file.earlier.get(), size.LowPart, &file.earlier_length, nullptr) &&
         file.earlier_length == size.LowPart;
}

// A longer file is cut first, so that a refused cut changes nothing; any other is
// only written over, since Wine ends a file where it ends by writing a byte past it.
bool write_at_start(save_file& file, const char* data, std::size_t size) noexcept {
  FILE_END_OF_FILE_INFO now{}, cut{};
  cut.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::GetFileSizeEx(file.handle, &now.EndOfFile) &&
         (now.EndOfFile.QuadPart <= cut.EndOfFile.QuadPart ||
          ::SetFileInformationByHandle(file.handle, FileEndOfFileInfo, &cut, sizeof cut)) &&
         ::SetFilePointerEx(file.handle, {}, nullptr, FILE_BEGIN) &&
         write_handle(file.handle, data, size) && flushed(file.handle);
}

bool put_back(save_file& file) noexcept {
  return write_at_start(file, file.earlier.get(), file.earlier_length);
}

void release(save_file* file) noexcept {
  hold();
  armed[0] = armed[1] = INVALID_HANDLE_VALUE;
  ::ReleaseSRWLockExclusive(&guard);
  for (HANDLE* held : {&file->handle, &file->fresh, &file->directory}) close_handle(*held);
  ::LocalFree(file->security);
  delete file;
}

}  // namespace platform
