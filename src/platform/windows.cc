// The platform on Windows. Standard input is read in text mode, as the C
// runtime reads it (reads_text_mode); everything is written in binary, so
// the bytes are those of every other platform. Every name goes through the
// wide-character calls, as a path of the \\?\ form, so that any folder name
// and any length the system allows is the folder saved to.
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
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/temporary_name.h"

namespace platform {

// A save's record: the one handle that opens the name as a writer in place
// would (making a missing file, emptying none), the folder that holds the name of the file it
// reached, and the new file, made in that folder and given its access list at creation.
struct save_file {
  static constexpr std::size_t path_capacity = 32768;  // the longest path Windows has
  HANDLE handle = INVALID_HANDLE_VALUE;  // the named file, as a writer in place opens it
  // The same file opened again for reading and writing: a file written in place is
  // locked, read back and written through it alone (a lock keeps out even our others).
  HANDLE reader = INVALID_HANDLE_VALUE;
  HANDLE fresh = INVALID_HANDLE_VALUE;      // the new file
  HANDLE directory = INVALID_HANDLE_VALUE;  // the folder, held to be flushed
  wchar_t target[path_capacity] = {};       // the path of the file the handle reached
  wchar_t temporary[path_capacity] = {};    // the new file's path, or the current directory
  // The rename of the new file to the whole of `target`.
  alignas(FILE_RENAME_INFO) unsigned char renaming[sizeof(FILE_RENAME_INFO) + sizeof target] = {};
  std::size_t directory_length = 0;  // of `target`, its last backslash included
  char name[VD_TEMPORARY_BASE_LIMIT + 1] = {};
  PSECURITY_DESCRIPTOR security = nullptr;  // the earlier file's owner, group, lists
  PSID owner = nullptr;                     // within `security`
  PACL label = nullptr;                     // within `security`: its integrity label
  FILE_BASIC_INFO basic{};                  // its attributes and times
  BY_HANDLE_FILE_INFORMATION identity{};    // which file it is, and its links
  DWORD volume = 0;                         // what its file system can hold
  bool made = false;                        // the open made the file
  bool astray = false;  // the renamed file was not found at the name in the held folder
  std::string earlier;  // its content, kept by read_back
};

namespace {

// The calls whose errors a save sorts, one bit each: one error means one
// thing to one call and another to the next.
// clang-format off
enum call : unsigned {
  opening = 1, making = 2, giving = 4, locking = 8, renaming = 16, flushing = 32, reading = 64,
  every = 127
};

// What an error means to the calls a row names: the first row that names both
// the call and the error decides.
constexpr struct { unsigned calls; step means; DWORD errors[13]; } kMeanings[] = {
    // Another program has the file open for a moment; a random name is taken.
    // The new file, once it exists, is never busy: it would be made again.
    {every & ~giving, step::busy, {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION}},
    {making, step::busy, {ERROR_ALREADY_EXISTS, ERROR_FILE_EXISTS}},
    // The file system has no locks, or cannot flush a file or folder.
    {locking | flushing, step::done,
     {ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED, ERROR_CALL_NOT_IMPLEMENTED,
      ERROR_INVALID_PARAMETER}},
    // A pipe whose writer has gone has ended.
    {reading, step::done, {ERROR_BROKEN_PIPE, ERROR_HANDLE_EOF}},
    // This folder, file or file system takes no such file or name, or has no
    // such call. Nothing refuses a lock: it fails.
    {every & ~locking, step::refused,
     {ERROR_ALREADY_EXISTS, ERROR_FILE_EXISTS, ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED,
      ERROR_CALL_NOT_IMPLEMENTED, ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT, ERROR_NOT_SAME_DEVICE,
      ERROR_BUSY, ERROR_PRIVILEGE_NOT_HELD, ERROR_INVALID_OWNER, ERROR_INVALID_PRIMARY_GROUP,
      ERROR_FILENAME_EXCED_RANGE}},
};
// clang-format on

// What the system's `error` after the call `what` means to a save, the one place
// where errors are sorted; one no row names is a failure, the system short of something.
step sorted(call what, DWORD error) noexcept {
  if (error == NO_ERROR) return step::done;
  for (const auto& m : kMeanings)
    if ((m.calls & what) != 0 && std::count(m.errors, std::end(m.errors), error) != 0)
      return m.means;
  return step::failed;
}

// The error of a call that `succeeded` or not, read right after it.
DWORD error_unless(bool succeeded) noexcept {
  return succeeded ? NO_ERROR : ::GetLastError();
}

// Whether `handle` is on the disk, or its file system cannot flush it.
bool flushed(HANDLE handle) noexcept {
  return sorted(call::flushing, error_unless(::FlushFileBuffers(handle))) == step::done;
}

HANDLE handle_of(int fd) noexcept {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

bool usable(HANDLE handle) noexcept {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr;
}

DWORD chunk_of(std::size_t size) noexcept {
  return size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
}

bool write_handle(HANDLE handle, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(handle, data, chunk_of(size), &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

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

// A save that lets go while a console event waits does not take the guard
// again: the event ends the process first.
void hold() noexcept {
  [[maybe_unused]] static const BOOL installed = ::SetConsoleCtrlHandler(remove_and_end, TRUE);
  ::AcquireSRWLockExclusive(&guard);
  if (!ending) return;
  ::ReleaseSRWLockExclusive(&guard);
  ::Sleep(INFINITE);
}

void let_go() noexcept {
  ::ReleaseSRWLockExclusive(&guard);
}

void close_handle(HANDLE& handle) noexcept {
  if (usable(handle)) ::CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kAccess = GENERIC_WRITE | READ_CONTROL | FILE_READ_ATTRIBUTES;

// Whether `handle` is the file `was` tells of.
bool is(const BY_HANDLE_FILE_INFORMATION& was, HANDLE handle) noexcept {
  BY_HANDLE_FILE_INFORMATION now{};
  return ::GetFileInformationByHandle(handle, &now) &&
         now.dwVolumeSerialNumber == was.dwVolumeSerialNumber &&
         now.nFileIndexHigh == was.nFileIndexHigh && now.nFileIndexLow == was.nFileIndexLow;
}

// Whether the name `path`, a file's or a folder's, is the file `handle` is;
// with FILE_FLAG_OPEN_REPARSE_POINT, itself, not a link to it.
bool names(const wchar_t* path, HANDLE handle,
           DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT) noexcept {
  BY_HANDLE_FILE_INFORMATION was{};
  HANDLE named = ::CreateFileW(path, FILE_READ_ATTRIBUTES, kShared, nullptr, OPEN_EXISTING,
                               flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool same = ::GetFileInformationByHandle(handle, &was) && is(was, named);
  close_handle(named);
  return same;
}

// Marked first, so that a console event meanwhile finds it armed or marked.
// False if `path` still names a file: it could not be marked, or Wine's
// removal by that name as it closed the file failed, which it does not say.
bool drop(HANDLE& handle, int slot, const wchar_t* path) noexcept {
  const bool held = usable(handle);
  const bool marked = !held || remove_on_close(handle);
  armed[slot] = INVALID_HANDLE_VALUE;
  close_handle(handle);
  return marked && !(held && ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES);
}

// The \\?\ path of the name in the current directory, into `file.target`.
bool path_of(save_file& file) noexcept {
  wchar_t* current = file.temporary;
  wchar_t name[VD_TEMPORARY_BASE_LIMIT + 1];
  const DWORD length = ::GetCurrentDirectoryW(save_file::path_capacity, current);
  if (length == 0 || length >= save_file::path_capacity ||
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, file.name, -1, name,
                            VD_TEMPORARY_BASE_LIMIT + 1) == 0)
    return false;
  const bool prefixed = std::wcsncmp(current, L"\\\\?\\", 4) == 0;
  const bool shared = !prefixed && std::wcsncmp(current, L"\\\\", 2) == 0;  // \\server\share
  const wchar_t* prefix = prefixed ? L"" : shared ? L"\\\\?\\UNC" : L"\\\\?\\";
  const wchar_t* slash = current[length - 1] == L'\\' ? L"" : L"\\";
  const int length_made = std::swprintf(file.target, save_file::path_capacity, L"%ls%ls%ls%ls",
                                        prefix, current + (shared ? 1 : 0), slash, name);
  return length_made > 0 && static_cast<std::size_t>(length_made) < save_file::path_capacity;
}

// The path of the folder of `file.target`, into `file.temporary`.
const wchar_t* folder_of(save_file& file) noexcept {
  const wchar_t* slash = file.target + file.directory_length - 1;
  // A volume's root keeps its backslash (\\?\C:\), as a share's does (\\?\UNC\srv\share\).
  const bool root =
      slash[-1] == L':' || (std::wcsncmp(file.target, L"\\\\?\\UNC\\", 8) == 0 &&
                            std::count<const wchar_t*>(file.target, slash, L'\\') == 5);
  const std::size_t kept = file.directory_length - (root ? 0 : 1);
  std::wmemcpy(file.temporary, file.target, kept);
  file.temporary[kept] = L'\0';
  return file.temporary;
}

// The folder that holds the name of the file `file.handle` reached, found from
// that file's own path, links followed, and held open to add names and flush;
// the name there must be that very file, or no folder is held.
bool hold_directory(save_file& file) noexcept {
  DWORD length = 0;  // the path as it was opened, where the file system cannot normalize it
  for (const DWORD form : {FILE_NAME_NORMALIZED, FILE_NAME_OPENED})
    if (length == 0)
      length = ::GetFinalPathNameByHandleW(file.handle, file.target, save_file::path_capacity,
                                           form | VOLUME_NAME_DOS);
  if (length == 0 || length >= save_file::path_capacity) return false;
  const wchar_t* slash = std::wcsrchr(file.target, L'\\');  // one after \\?\C: at least
  file.directory_length = static_cast<std::size_t>(slash - file.target) + 1;
  file.directory = ::CreateFileW(folder_of(file), FILE_ADD_FILE | FILE_READ_ATTRIBUTES, kShared,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (usable(file.directory) && names(file.target, file.handle)) return true;
  close_handle(file.directory);
  return false;
}

// Opens the name and gathers what the table decides on.
save_facts gather(const char* name, save_file& file) noexcept {
  save_facts seen;
  if (std::strlen(name) > VD_TEMPORARY_BASE_LIMIT) return seen;
  std::strcpy(file.name, name);
  if (!path_of(file)) return seen;
  // Made, or else opened as it is: OPEN_ALWAYS (under Wine) can make a file and say not.
  DWORD error = ERROR_GEN_FAILURE;
  for (const DWORD access : {kAccess | DELETE, kAccess})           // then a device, or a file
    for (const DWORD disposition : {CREATE_NEW, OPEN_EXISTING}) {  // that may not be removed
      if (usable(file.handle)) break;
      file.handle = ::CreateFileW(file.target, access, kShared, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
      error = ::GetLastError();
      file.made = disposition == CREATE_NEW;
    }
  seen.opened = usable(file.handle);
  seen.passing = !seen.opened && sorted(call::opening, error) == step::busy;
  if (!seen.opened) return seen;
  seen.made = file.made;
  const DWORD type = ::GetFileType(file.handle);
  seen.kind = type == FILE_TYPE_DISK                                      ? file_kind::regular
              : type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR ? file_kind::unknown
                                                                          : file_kind::other;
  if (seen.kind != file_kind::regular) return seen;
  if (seen.made) armed[0] = file.handle;
  seen.directory_held = hold_directory(file);
  if (!seen.directory_held) path_of(file);  // no folder held: the name is the one opened
  constexpr SECURITY_INFORMATION kLists = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                          DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;
  seen.facts_held =  // which file it is first: a move that did not happen asks it again
      ::GetFileInformationByHandle(file.handle, &file.identity) &&
      ::GetSecurityInfo(file.handle, SE_FILE_OBJECT, kLists, &file.owner, nullptr, nullptr,
                        &file.label, &file.security) == ERROR_SUCCESS &&
      ::GetFileInformationByHandleEx(file.handle, FileBasicInfo, &file.basic, sizeof file.basic);
  // A file system that does not say what it holds may hold anything.
  if (!::GetVolumeInformationByHandleW(file.handle, nullptr, 0, nullptr, nullptr, &file.volume,
                                       nullptr, 0))
    file.volume = ~DWORD{0};
  // Windows refuses a read-only file to a writer; Wine, run as root, may not.
  seen.opened = (file.basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  seen.one_name = file.identity.nNumberOfLinks <= 1;  // 0: the file system does not say
  // Whether the new file may have the earlier file's owner is the system's
  // verdict on the new file (ERROR_INVALID_OWNER: written in place).
  seen.own = seen.facts_held;
  return seen;
}

// The attributes a new file is given as the earlier file has them; no other
// (compressed, encrypted, sparse, a reparse point, ...) can be carried exactly.
constexpr DWORD kGiven = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Done if the earlier file has nothing a new file would not be given but its
// content: no attribute beyond those, no alternate data stream, extended
// attribute or object id (its backup streams hold only its data), no
// integrity label; refused if more.
step only_content(const save_file& file) noexcept {
  if ((file.basic.FileAttributes & ~kGiven) != 0 ||
      (file.label != nullptr && file.label->AceCount > 0))
    return step::refused;
  if ((file.volume & (FILE_NAMED_STREAMS | FILE_SUPPORTS_EXTENDED_ATTRIBUTES)) == 0)
    return step::done;
  HANDLE reading = ::ReOpenFile(file.handle, GENERIC_READ, kShared, 0);
  if (!usable(reading)) return sorted(call::making, ::GetLastError());
  void* context = nullptr;
  bool only = true;
  for (DWORD got = 1; only && got != 0;) {
    alignas(WIN32_STREAM_ID) unsigned char header[sizeof(WIN32_STREAM_ID)];
    constexpr DWORD kHeader = offsetof(WIN32_STREAM_ID, cStreamName);
    const WIN32_STREAM_ID* stream = reinterpret_cast<const WIN32_STREAM_ID*>(header);
    DWORD low = 0, high = 0;
    only = ::BackupRead(reading, header, kHeader, &got, FALSE, FALSE, &context) &&
           (got == 0 ||
            (got == kHeader && stream->dwStreamId == BACKUP_DATA && stream->dwStreamNameSize == 0 &&
             (::BackupSeek(reading, stream->Size.LowPart, stream->Size.HighPart, &low, &high,
                           &context) ||
              (low == stream->Size.LowPart && high == static_cast<DWORD>(stream->Size.HighPart)))));
  }
  DWORD ignored = 0;
  ::BackupRead(reading, nullptr, 0, &ignored, TRUE, FALSE, &context);
  ::CloseHandle(reading);
  return only ? step::done : step::refused;
}

// The earlier file's owner, group and access list (its protection from
// inheritance included), for a new file to be made with.
bool given_security(const save_file& file, SECURITY_DESCRIPTOR& given) noexcept {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  PACL dacl = nullptr;
  PSID group = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  return ::GetSecurityDescriptorControl(file.security, &control, &revision) &&
         ::GetSecurityDescriptorDacl(file.security, &present, &dacl, &defaulted) &&
         ::GetSecurityDescriptorGroup(file.security, &group, &defaulted) &&
         ::InitializeSecurityDescriptor(&given, SECURITY_DESCRIPTOR_REVISION) &&
         ::SetSecurityDescriptorOwner(&given, file.owner, FALSE) &&
         ::SetSecurityDescriptorGroup(&given, group, FALSE) &&
         ::SetSecurityDescriptorDacl(&given, present, dacl, FALSE) &&
         ::SetSecurityDescriptorControl(&given, SE_DACL_PROTECTED, control & SE_DACL_PROTECTED);
}

// Creates a new file in the folder of `file.target` under a random name no
// other file has, named in `file.temporary`, with `attributes` (the earlier
// file's lists) from its first moment, shared for reading and writing (another
// save may open it once it has the name), not removal: its handle renames it.
step create_temporary(save_file& file, SECURITY_ATTRIBUTES* attributes) noexcept {
  static_assert(VD_TEMPORARY_RANDOM_LENGTH % sizeof(unsigned int) == 0, "whole random values");
  std::wmemcpy(file.temporary, file.target, file.directory_length);
  for (int attempt = 0; attempt < VD_TEMPORARY_ATTEMPTS; ++attempt) {
    unsigned int random[VD_TEMPORARY_RANDOM_LENGTH / sizeof(unsigned int)];
    for (unsigned int& value : random)
      if (::rand_s(&value) != 0) return step::failed;  // the system has no randomness to give
    char name[VD_TEMPORARY_BASE_LIMIT + 32];
    const std::size_t length = vd_temporary_name(name, sizeof name, file.name,
                                                 reinterpret_cast<const unsigned char*>(random));
    if (file.directory_length + length >= save_file::path_capacity) return step::refused;
    std::copy(name, name + length + 1, file.temporary + file.directory_length);
    file.fresh = ::CreateFileW(file.temporary, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES,
                               kShared & ~FILE_SHARE_DELETE, attributes, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    const step made = sorted(call::making, error_unless(usable(file.fresh)));
    if (made != step::busy) return made;  // busy: the name is taken, and another is tried
  }
  return step::failed;
}

}  // namespace

void prepare_streams(int, int) noexcept {
  // A descriptor that is not open must fail its call, not end the process.
  ::_set_invalid_parameter_handler(
      [](const wchar_t*, const wchar_t*, const wchar_t*, unsigned, std::uintptr_t) {});
}

bool is_regular_file(int fd) noexcept {
  return ::GetFileType(handle_of(fd)) == FILE_TYPE_DISK;  // unknown for no handle
}

bool reads_text_mode() noexcept {
  return true;
}

std::ptrdiff_t read_some(int fd, char* buffer, std::size_t size) noexcept {
  const HANDLE handle = handle_of(fd);
  DWORD got = 0;  // none, where the input has ended
  const bool read = usable(handle) && (::ReadFile(handle, buffer, chunk_of(size), &got, nullptr) ||
                                       sorted(call::reading, ::GetLastError()) == step::done);
  return read ? static_cast<std::ptrdiff_t>(got) : -1;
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

// A reader refused, by another program's sharing too, is none: the table decides.
bool open_reader(save_file& file) noexcept {
  if (!usable(file.reader) && usable(file.handle) && !file.made)
    file.reader = ::ReOpenFile(file.handle, GENERIC_READ | GENERIC_WRITE, kShared, 0);
  return usable(file.reader);
}

bool write_through(save_file& file, const char* data, std::size_t size) noexcept {
  return write_handle(file.handle, data, size);
}

bool close_through(save_file& file) noexcept {
  return ::CloseHandle(std::exchange(file.handle, INVALID_HANDLE_VALUE)) != 0;
}

// What the earlier file has beyond its content, lists and plain attributes
// cannot be carried to a new file exactly: the new file is refused, and the design
// is written in place, which keeps it all (an encrypted file stays encrypted).
step make_new(save_file& file, bool replacing) noexcept {
  static SECURITY_DESCRIPTOR given;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &given, FALSE};
  const step only = replacing ? only_content(file) : step::done;
  if (only != step::done) return only;
  if (replacing && !given_security(file, given)) return step::refused;
  hold();
  const step made = create_temporary(file, replacing ? &attributes : nullptr);
  if (made == step::done) armed[1] = file.fresh;
  let_go();
  if (made != step::done || !replacing) return made;
  FILE_BASIC_INFO kept{};
  kept.CreationTime = file.basic.CreationTime;  // the other times as they are
  kept.FileAttributes =
      file.basic.FileAttributes == 0 ? FILE_ATTRIBUTE_NORMAL : file.basic.FileAttributes;
  // A folder that compresses or encrypts what it makes gives the new file more.
  FILE_BASIC_INFO now{};
  const DWORD error =
      error_unless(::SetFileInformationByHandle(file.fresh, FileBasicInfo, &kept, sizeof kept) &&
                   ::GetFileInformationByHandleEx(file.fresh, FileBasicInfo, &now, sizeof now));
  return error != NO_ERROR || (now.FileAttributes & ~kGiven) == 0 ? sorted(call::giving, error)
                                                                  : step::refused;
}

bool write_new(save_file& file, const char* data, std::size_t size) noexcept {
  return write_handle(file.fresh, data, size) && flushed(file.fresh);
}

// The handle locked, and written through in place: the reader, where it is open.
HANDLE locked_handle(const save_file& file) noexcept {
  return usable(file.reader) ? file.reader : file.handle;
}

// No file held (a move did not happen), or a file system without locks: done.
step lock(save_file& file) noexcept {
  OVERLAPPED whole{};
  const HANDLE held = locked_handle(file);
  constexpr DWORD kNow = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
  const step taken = sorted(
      call::locking,
      error_unless(!usable(held) || ::LockFileEx(held, kNow, 0, MAXDWORD, MAXDWORD, &whole)));
  if (taken == step::done) hold();
  return taken;
}

// After a move the lock went with the closed handle: no handle, no unlock.
void unlock(save_file& file) noexcept {
  let_go();
  OVERLAPPED whole{};
  ::UnlockFileEx(locked_handle(file), 0, MAXDWORD, MAXDWORD, &whole);
}

void pause() noexcept {
  ::Sleep(10);
}

// The new file is renamed by its handle to the earlier file's whole path, which replaces
// only a file no one holds open: the file held, the one the open made too, is closed
// first. Renamed, the design keeps the name: where the name in the folder held is not
// found to be the new file, the folder's flush fails. Not renamed, the name is opened
// again (name_gone asks whether it is still that file), the file the open made only if
// it is that very file. The step answers for the last call that failed.
step put_new(save_file& file) noexcept {
  const std::size_t length = std::wcslen(file.target);
  FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(file.renaming);
  rename->ReplaceIfExists = TRUE;
  rename->FileNameLength = static_cast<DWORD>(length * sizeof(wchar_t));
  std::wmemcpy(rename->FileName, file.target, length + 1);
  armed[0] = INVALID_HANDLE_VALUE;
  close_handle(file.handle);
  close_handle(file.reader);
  const DWORD renamed = error_unless(
      ::SetFileInformationByHandle(file.fresh, FileRenameInfo, rename, sizeof file.renaming));
  if (renamed == NO_ERROR) {
    armed[1] = INVALID_HANDLE_VALUE;
    file.astray = !names(file.target, file.fresh) || !names(folder_of(file), file.directory, 0);
    return step::done;
  }
  file.handle = ::CreateFileW(file.target, kAccess | (file.made ? DELETE : 0), kShared, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD reopened = error_unless(usable(file.handle));
  if (file.made && !is(file.identity, file.handle)) close_handle(file.handle);
  if (file.made) armed[0] = file.handle;
  return reopened != NO_ERROR ? sorted(call::opening, reopened) : sorted(call::renaming, renamed);
}

// The renamed file and the folder are flushed. A file system that flushes
// no folder (FAT, a network share) keeps the name as its own writing does.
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

// The name, looked up again (links followed), and the file held, each
// compared with the earlier.
bool name_gone(save_file& file) noexcept {
  const HANDLE held = locked_handle(file);
  return !names(file.target, held, 0) || !is(file.identity, held);
}

// No room is made: a write with no room fails, and the earlier content fits.
bool read_back(save_file& file, std::size_t) noexcept {
  char chunk[65536];
  if (file.made) return true;  // empty, and open to writing only
  if (!::SetFilePointerEx(file.reader, {}, nullptr, FILE_BEGIN)) return false;
  for (DWORD got = 1; got != 0;) {
    if (!::ReadFile(file.reader, chunk, sizeof chunk, &got, nullptr)) return false;
    try {
      file.earlier.append(chunk, got);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  return true;
}

// The file the open made already has the folder's access list, as a new file.
bool write_at_start(save_file& file, const char* data, std::size_t size) noexcept {
  const HANDLE written = locked_handle(file);
  return ::SetFilePointerEx(written, {}, nullptr, FILE_BEGIN) &&
         write_handle(written, data, size) && ::SetEndOfFile(written) && flushed(written);
}

bool put_back(save_file& file) noexcept {
  return write_at_start(file, file.earlier.data(), file.earlier.size());
}

// Nothing is left armed: a design at the name stays.
void release(save_file* file) noexcept {
  hold();
  armed[0] = armed[1] = INVALID_HANDLE_VALUE;
  let_go();
  for (HANDLE* held : {&file->handle, &file->reader, &file->fresh, &file->directory})
    close_handle(*held);
  if (file->security != nullptr) ::LocalFree(file->security);
  delete file;
}

}  // namespace platform
