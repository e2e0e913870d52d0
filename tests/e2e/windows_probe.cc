// What the end-to-end tests of a Windows build need of Windows itself, run
// through the same launcher as the program (Wine):
//
//   windows_probe access-list FILE [SDDL]
//     gives FILE the owner and access list SDDL, if given, then prints its
//     owner and access list (protection included) as SDDL on one line;
//   windows_probe interrupt PROGRAM FILE
//     holds FILE open and locked, sharing its reading and writing but not its
//     removal, so that a save waits for the lock with its new file made and
//     cannot move the new file over FILE; starts PROGRAM on this
//     process's standard streams and on a console of this process's own;
//     and once a file of another name appears in the current directory (the
//     save's new file), sends Ctrl+C to the console. Status 0 once PROGRAM
//     has ended after the Ctrl+C; 2 if it ended with no other file seen, 1
//     if anything else failed.
//   windows_probe hold-made PROGRAM FILE
//     starts PROGRAM on this process's standard streams; once FILE and a
//     file of another name appear in the current directory (the file the
//     save's open made, and its new file), holds FILE open, sharing
//     everything, and locked for a moment, so that the new file cannot be
//     moved over it. Its status is PROGRAM's; 2 if it ended first, 1 if
//     anything else failed.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// windows.h first
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr SECURITY_INFORMATION kOwnerAndAccessList =
    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

int failed(const char* what) {
  std::fprintf(stderr, "windows_probe: %s failed (error %lu)\n", what, ::GetLastError());
  return 1;
}

int access_list(const char* path, const char* sddl) {
  if (sddl != nullptr) {
    PSECURITY_DESCRIPTOR given = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &given,
                                                                nullptr)) {
      return failed("reading the SDDL");
    }
    const BOOL set = ::SetFileSecurityA(path, kOwnerAndAccessList, given);
    ::LocalFree(given);
    if (!set) return failed("SetFileSecurity");
  }
  DWORD size = 0;
  ::GetFileSecurityA(path, kOwnerAndAccessList, nullptr, 0, &size);
  std::string held(size, '\0');
  char* text = nullptr;
  if (size == 0 || !::GetFileSecurityA(path, kOwnerAndAccessList, &held[0], size, &size) ||
      !::ConvertSecurityDescriptorToStringSecurityDescriptorA(
          &held[0], SDDL_REVISION_1, kOwnerAndAccessList, &text, nullptr)) {
    return failed("reading the access list");
  }
  std::printf("%s\n", text);
  ::LocalFree(text);
  return 0;
}

// Whether the current directory holds a name other than `name`.
bool another_name_than(const char* name) {
  WIN32_FIND_DATAA found{};
  HANDLE listing = ::FindFirstFileA("*", &found);
  if (listing == INVALID_HANDLE_VALUE) return false;
  bool other = false;
  do {
    const char* seen = found.cFileName;
    other =
        std::strcmp(seen, ".") != 0 && std::strcmp(seen, "..") != 0 && ::lstrcmpiA(seen, name) != 0;
  } while (!other && ::FindNextFileA(listing, &found));
  ::FindClose(listing);
  return other;
}

int interrupt(const char* program, const char* name) {
  HANDLE held = ::CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return failed("holding the file");
  OVERLAPPED whole{};
  if (!::LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole))
    return failed("locking the file");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  // Under Wine, a program started from a Unix shell without a terminal has a
  // console that takes no control events; one of its own does. The program
  // shares it, in this process's group: Ctrl+C reaches no process started
  // in a group of its own.
  ::FreeConsole();
  if (!::AllocConsole()) return failed("AllocConsole");
  std::string command = std::string("\"") + program + "\"";
  PROCESS_INFORMATION started{};
  if (!::CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &started)) {
    return failed("CreateProcess");
  }
  ::CloseHandle(started.hThread);
  ::SetConsoleCtrlHandler(nullptr, TRUE);  // the Ctrl+C is the program's alone
  bool seen = false;
  while (!seen && ::WaitForSingleObject(started.hProcess, 1) == WAIT_TIMEOUT) {
    seen = another_name_than(name);
  }
  if (!seen) {
    std::fprintf(stderr, "windows_probe: the program ended and no other file was seen\n");
    return 2;
  }
  // The save makes its new file, then readies its clean-up: a moment later
  // it is waiting, for a few seconds, for the lock on the held file.
  ::Sleep(200);
  if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return failed("GenerateConsoleCtrlEvent");
  DWORD status = 0;
  ::WaitForSingleObject(started.hProcess, INFINITE);
  ::GetExitCodeProcess(started.hProcess, &status);
  std::fprintf(stderr, "windows_probe: the program ended with status %#lx\n", status);
  ::CloseHandle(started.hProcess);
  ::CloseHandle(held);
  return status == STATUS_CONTROL_C_EXIT ? 0 : 3;
}

int hold_made(const char* program, const char* name) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  std::string command = std::string("\"") + program + "\"";
  PROCESS_INFORMATION started{};
  if (!::CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &started)) {
    return failed("CreateProcess");
  }
  ::CloseHandle(started.hThread);
  HANDLE held = INVALID_HANDLE_VALUE;
  while (held == INVALID_HANDLE_VALUE &&
         ::WaitForSingleObject(started.hProcess, 0) == WAIT_TIMEOUT) {
    if (another_name_than(name))
      held =
          ::CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "windows_probe: the program ended before its file was held\n");
    return 2;
  }
  OVERLAPPED whole{};
  const bool locked = ::LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
  ::Sleep(200);  // the save waits for the lock meanwhile
  if (locked) ::UnlockFileEx(held, 0, MAXDWORD, MAXDWORD, &whole);
  DWORD status = 0;
  ::WaitForSingleObject(started.hProcess, INFINITE);
  ::GetExitCodeProcess(started.hProcess, &status);
  ::CloseHandle(started.hProcess);
  ::CloseHandle(held);
  return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "access-list" && (argc == 3 || argc == 4)) {
    return access_list(argv[2], argc == 4 ? argv[3] : nullptr);
  }
  if (command == "interrupt" && argc == 4) return interrupt(argv[2], argv[3]);
  if (command == "hold-made" && argc == 4) return hold_made(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: windows_probe access-list FILE [SDDL]\n"
               "       windows_probe interrupt PROGRAM FILE\n"
               "       windows_probe hold-made PROGRAM FILE\n");
  return 1;
}
