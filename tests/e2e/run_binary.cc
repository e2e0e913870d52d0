/*
 * Starts a program in a child process with the standard streams, user and limits a test asks for,
 * and collects its exit status and output. run_binary() calls run_once(), which opens the streams,
 * forks, sets the child up before exec, feeds a pipe from a thread, waits, and then reads the
 * captured files. The environment supplies the launcher, the program's path and the platform name,
 * looked up anew at each call.
 */
#include "run_binary.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The message comes from errno, so this has to follow the failed call directly, before another
// call can change it.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Unlinking at once leaves a file without a name, which the system frees when its last descriptor
// is closed. The loop handles writes that take just part of the text, and the final seek lets a
// reader start at the first byte.
int temporary_fd(const std::string& content) {
  char name[] = "/tmp/vd-io-XXXXXX";
  int fd = ::mkstemp(name);
  check(fd >= 0, "mkstemp");
  ::unlink(name);
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    check(n > 0, "write");
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// The child's descriptor shares its file offset with this one, so after the run the offset stands
// where the child stopped; the seek goes back to the start.
std::string read_fd(int fd) {
  std::string result;
  char block[65536];
  ssize_t n;
  ::lseek(fd, 0, SEEK_SET);
  while ((n = ::read(fd, block, sizeof block)) > 0)
    result.append(block, static_cast<std::size_t>(n));
  return result;
}

void write_all_ignoring_errors(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the program stopped reading
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::vector<std::string> launcher() {
  std::vector<std::string> words;
  const char* text = std::getenv("VD_LAUNCHER");
  std::istringstream in(text != nullptr ? text : "");
  // Words are split at white space alone, so quotes have no effect and a path with a space in it
  // becomes two words.
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

namespace {

run_result run_once(const std::string& binary, const std::string& directory,
                    const run_options& options) {
  ::signal(SIGPIPE, SIG_IGN);
  int in_fd = -1;
  int pipe_in[2] = {-1, -1};
  switch (options.in) {
    case stdin_mode::regular_file:
      in_fd = options.input_path.empty() ? temporary_fd(options.input)
                                         : ::open(options.input_path.c_str(), O_RDONLY);
      check(in_fd >= 0, "open input");
      break;
    case stdin_mode::pipe:
      check(::pipe(pipe_in) == 0, "pipe");
      in_fd = pipe_in[0];
      break;
    case stdin_mode::directory:
      in_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
      check(in_fd >= 0, "open directory");
      break;
    case stdin_mode::closed:
      break;
  }
  int out_fd = -1;
  int pipe_out[2] = {-1, -1};
  switch (options.out) {
    case stdout_mode::captured:
      out_fd = temporary_fd("");
      break;
    case stdout_mode::dev_null:
      out_fd = ::open("/dev/null", O_WRONLY);
      check(out_fd >= 0, "open /dev/null");
      break;
    case stdout_mode::dev_full:
      out_fd = ::open("/dev/full", O_WRONLY);
      check(out_fd >= 0, "open /dev/full");
      break;
    case stdout_mode::reader_gone:
      // With the read end closed before the program starts, its writes to standard output meet a
      // broken pipe.
      check(::pipe(pipe_out) == 0, "pipe");
      ::close(pipe_out[0]);
      out_fd = pipe_out[1];
      break;
    case stdout_mode::closed:
      break;
  }
  int err_fd = temporary_fd("");
  // mkstemp gives its files mode 0600. Inherited descriptors work regardless, but another user who
  // opens the files again, as through /dev/stdout, needs these bits.
  if (options.as_nobody || options.uid != -1) {
    ::fchmod(out_fd >= 0 && options.out == stdout_mode::captured ? out_fd : err_fd, 0666);
    ::fchmod(err_fd, 0666);
  }

  // The order is wrapper, launcher, binary, arguments: each command runs what comes after it.
  std::vector<std::string> launch = options.wrapper;
  for (const std::string& word : launcher()) launch.push_back(word);
  launch.push_back(binary);
  launch.insert(launch.end(), options.arguments.begin(), options.arguments.end());
  pid_t child = ::fork();
  check(child >= 0, "fork");
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(125);
    // A descriptor of -1 means that the stream is to be closed for the program. Status 125 marks a
    // failed step of the set-up, 127 a failed exec.
    auto place = [](int fd, int target) {
      if (fd < 0) {
        ::close(target);
      } else if (::dup2(fd, target) < 0) {
        ::_exit(125);
      }
    };
    place(in_fd, 0);
    place(out_fd, 1);
    place(err_fd, 2);
    // If the child kept this write end, its own standard input would never come to an end.
    if (pipe_in[1] >= 0) ::close(pipe_in[1]);
    if (options.nonblocking && ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK) != 0)
      ::_exit(125);
    ::signal(SIGPIPE, SIG_DFL);
    if (options.as_nobody) {
      struct passwd* nobody = ::getpwnam("nobody");
      // Groups and group id go first: once setuid has given up root, the process may no longer
      // change them.
      if (nobody == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
          ::setuid(nobody->pw_uid) != 0)
        ::_exit(125);
    }
    if (options.uid != -1) {
      std::vector<gid_t> groups(options.groups.begin(), options.groups.end());
      if (::setgroups(groups.size(), groups.data()) != 0 ||
          ::setgid(static_cast<gid_t>(options.gid)) != 0 ||
          ::setuid(static_cast<uid_t>(options.uid)) != 0)
        ::_exit(125);
    }
    struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);  // a run ended by SIGQUIT leaves no core file
    struct rlimit file_size = {static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
    // The limit holds for captured output as well, since that goes to a regular file.
    if (options.file_size_limit != -1 && ::setrlimit(RLIMIT_FSIZE, &file_size) != 0) ::_exit(125);
    std::vector<char*> argv;
    argv.reserve(launch.size() + 1);
    for (std::string& word : launch) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }

  std::thread feeder;
  if (options.in == stdin_mode::pipe) {
    ::close(pipe_in[0]);
    int writer = pipe_in[1];
    // A thread, because input larger than the pipe's buffer would block this process until the
    // program reads. The parent has closed its read end, so once the program is gone the write
    // fails with an error instead of blocking.
    feeder = std::thread([writer, out_fd, child, &options] {
      if (options.open_files_limit != -1) {
        struct stat drawn {};
        // A size above 0 shows that the program has started and written something, so the lower
        // limit does not hinder its start-up. This works with captured output, whose file has a
        // size to watch.
        while (::fstat(out_fd, &drawn) == 0 && drawn.st_size == 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        struct rlimit open_files = {static_cast<rlim_t>(options.open_files_limit),
                                    static_cast<rlim_t>(options.open_files_limit)};
        ::prlimit(child, RLIMIT_NOFILE, &open_files, nullptr);
      }
      // Late input makes a non-blocking read find nothing at first.
      if (options.nonblocking) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      write_all_ignoring_errors(writer, options.input);
      ::close(writer);
    });
  }
  int wait_status = 0;
  struct rusage usage {};
  while (::wait4(child, &wait_status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (feeder.joinable()) feeder.join();

  run_result result;
  // An exit with 3 gives 3; an end by SIGTERM, signal 15, gives 128 + 15 = 143.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  result.output = options.out == stdout_mode::captured ? read_fd(out_fd) : "";
  result.errors = read_fd(err_fd);
  result.peak_rss_kib = usage.ru_maxrss;
  // In pipe mode the parent closed this descriptor before feeding, and its number may since belong
  // to something else.
  if (in_fd >= 0 && options.in != stdin_mode::pipe) ::close(in_fd);
  if (out_fd >= 0) ::close(out_fd);
  ::close(err_fd);
  return result;
}

}  // namespace

run_result run_binary(const std::string& binary, const std::string& directory,
                      const run_options& options) {
  run_result result = run_once(binary, directory, options);
  // The program draws its menu before it does anything else, so a captured
  // output that is empty means it never ran: under a launcher (an emulator,
  // Wine, Node.js) the launcher itself failed to start it. Such a run is made
  // again, at most twice, and the test's log says so.
  const bool launched = !launcher().empty() && options.out == stdout_mode::captured;
  // At most three runs in all. Without a launcher, empty output is returned as the result it is.
  for (int again = 0; again < 2 && launched && result.output.empty(); ++again) {
    std::cerr << "the launcher did not start the program (status " << result.status
              << ", standard error \"" << result.errors << "\"); running it again\n";
    result = run_once(binary, directory, options);
  }
  return result;
}

run_options answers(const std::string& input, stdin_mode in) {
  run_options o;
  o.input = input;
  o.in = in;
  return o;
}

bool running_as_root() {
  return ::geteuid() == 0;
}

std::string program_path() {
  const char* override_path = std::getenv("VD_BINARY");
  // A variable set to an empty text counts as unset, so the built-in path is used.
  return override_path != nullptr && *override_path != '\0' ? override_path : VD_BINARY;
}

std::string platform_under_test() {
  const char* name = std::getenv("VD_PLATFORM");
  return name != nullptr && *name != '\0' ? name : "posix";
}
