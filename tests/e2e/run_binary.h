// Runs the built program as a user would: in a given directory, with no
// arguments, standard input from a regular file or a pipe (or broken in
// some way), and its standard output and error captured. The program is
// VD_BINARY from the environment if set, started through the launcher in
// VD_LAUNCHER if set (an emulator, Wine or Node.js), so that every platform's
// build runs the same cases. A Windows build's probe (windows_probe.cc) runs
// the same way, with arguments.
#pragma once

#include <string>
#include <vector>

#include "files.h"

enum class stdin_mode { regular_file, pipe, closed, directory };
enum class stdout_mode { captured, dev_null, dev_full, closed, reader_gone };

struct run_options {
  std::string input;
  std::string input_path;  // a regular file to read instead of `input`
  stdin_mode in = stdin_mode::regular_file;
  stdout_mode out = stdout_mode::captured;
  bool as_nobody = false;    // drop root's rights before the program starts
  bool nonblocking = false;  // standard input marked O_NONBLOCK, fed late
  // Run as this user and group, with these supplementary groups (plain
  // numbers, no account needed), when `uid` is not -1.
  long uid = -1;
  long gid = -1;
  std::vector<long> groups;
  long file_size_limit = -1;  // RLIMIT_FSIZE in bytes, when not -1
  // RLIMIT_NOFILE, when not -1, set once the program has drawn its menu (it
  // needs more to start); standard input must then be a pipe.
  long open_files_limit = -1;
  std::vector<std::string> wrapper;    // a command that runs the launch (strace ...)
  std::vector<std::string> arguments;  // given to the binary
};

struct run_result {
  int status;  // the exit status, or 128 + the signal that killed it
  std::string output;
  std::string errors;
  long peak_rss_kib;
};

// Options for a run that answers with `input`, read as from `in`.
run_options answers(const std::string& input, stdin_mode in = stdin_mode::regular_file);

// Whether the tests run as root, and so may run the program as another user,
// mount file systems and make device nodes.
bool running_as_root();

run_result run_binary(const std::string& binary, const std::string& directory,
                      const run_options& options);

std::string program_path();  // the binary under test

// The words of VD_LAUNCHER, which run another platform's build of the
// program here ("qemu-s390x", the path of wine64, "node"); none for this
// machine's own build.
std::vector<std::string> launcher();

// The platform whose build is under test, from VD_PLATFORM: "posix" unless
// set ("windows" for a Windows build, "node" for the web edition under
// Node.js).
std::string platform_under_test();
