// The signals that end the process, held while a file is named, renamed or
// overwritten, and otherwise first removing a named file of the save's own.
// The handlers, installed when a file is first armed, stay; outside a save
// they end the process as the signal's default action would.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_save.h"

namespace platform {
namespace {

// Every signal whose default action ends the process, but SIGKILL and the C
// library's own; a fault that comes while they are held ends it at once.
sigset_t ending_signals() noexcept {
  sigset_t set;
  sigfillset(&set);
  for (int kept : {SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH})
    sigdelset(&set, kept);
#ifdef SIGINFO
  sigdelset(&set, SIGINFO);
#endif
  return set;
}

struct armed_file {
  volatile sig_atomic_t armed = 0;
  volatile sig_atomic_t directory = -1;
  const char* volatile leaf = nullptr;
  dev_t device = 0;
  ino_t inode = 0;
};
armed_file armed[kCleanupSlots];
bool installed = false;
sigset_t held_from;  // the mask before hold_ending_signals

// Runs with every ending signal held and, by SA_RESETHAND, the default action
// back: the signal raised again ends the process once let through, a fault's
// too, which never returns to the instruction that faulted.
extern "C" void remove_and_end(int signal_number) {
  for (const armed_file& file : armed)
    if (file.armed != 0) remove_if_still(file.directory, file.leaf, file.device, file.inode);
  ::raise(signal_number);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
}

void install() noexcept {
  installed = true;
  const sigset_t set = ending_signals();
  struct sigaction ours {};
  ours.sa_handler = remove_and_end;
  ours.sa_mask = set;
  ours.sa_flags = SA_RESETHAND;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    // An ignored signal (nohup, a background job) stays ignored.
    struct sigaction earlier {};
    if (sigismember(&set, signal_number) == 1 &&
        ::sigaction(signal_number, nullptr, &earlier) == 0 && earlier.sa_handler == SIG_DFL)
      ::sigaction(signal_number, &ours, nullptr);
  }
}

}  // namespace

void hold_ending_signals() noexcept {
  const sigset_t set = ending_signals();
  ::sigprocmask(SIG_BLOCK, &set, &held_from);
}

void release_ending_signals() noexcept {
  ::sigprocmask(SIG_SETMASK, &held_from, nullptr);
}

void arm_cleanup(int slot, int directory_fd, const char* leaf, dev_t device, ino_t inode) noexcept {
  if (!installed) install();
  armed_file& file = armed[slot];
  file.directory = directory_fd;
  file.leaf = leaf;
  file.device = device;
  file.inode = inode;
  file.armed = 1;
}

void disarm_cleanup(int slot) noexcept {
  armed[slot].armed = 0;
}

void remove_if_still(int directory_fd, const char* leaf, dev_t device, ino_t inode) noexcept {
  struct stat info;
  if (::fstatat(directory_fd, leaf, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == device &&
      info.st_ino == inode)
    ::unlinkat(directory_fd, leaf, 0);
}

}  // namespace platform
