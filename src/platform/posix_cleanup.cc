// Removing a save's new file when a signal ends the process, and holding the
// ending signals back while a file is made or overwritten. The handlers are
// installed at the first save and stay; outside a save they only end the
// process as the signal's default action would.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/posix_save.h"

namespace platform {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t armed = 0;
volatile sig_atomic_t armed_directory = -1;
const char* volatile armed_leaf = nullptr;
bool installed = false;
sigset_t held_from;  // the mask before hold_ending_signals

extern "C" void remove_and_end(int signal_number) {
  if (armed != 0) ::unlinkat(armed_directory, armed_leaf, 0);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal_number);
}

sigset_t ending_signals() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kEndingSignals) sigaddset(&set, signal_number);
  return set;
}

void install() noexcept {
  installed = true;
  struct sigaction ours {};
  ours.sa_handler = remove_and_end;
  ours.sa_mask = ending_signals();
  ours.sa_flags = SA_RESTART;
  for (int signal_number : kEndingSignals) {
    struct sigaction earlier {};
    if (::sigaction(signal_number, &ours, &earlier) == 0 && earlier.sa_handler == SIG_IGN) {
      // An ignored signal (nohup, a background job) stays ignored.
      ::sigaction(signal_number, &earlier, nullptr);
    }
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

void arm_cleanup(int directory_fd, const char* leaf) noexcept {
  if (!installed) install();
  armed_directory = directory_fd;
  armed_leaf = leaf;
  armed = 1;
}

void disarm_cleanup() noexcept {
  armed = 0;
}

}  // namespace platform
