// Removing a save's new file when a signal ends the process. The handlers are
// installed at the first save and stay; outside a save they only end the
// process as the signal's default action would.
#include <signal.h>
#include <unistd.h>

#include "platform/posix_save.h"

namespace platform {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t armed = 0;
const char* volatile armed_path = nullptr;
bool installed = false;

extern "C" void remove_and_end(int signal_number) {
  if (armed != 0) ::unlink(armed_path);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  ::raise(signal_number);
}

void install() noexcept {
  installed = true;
  struct sigaction ours {};
  ours.sa_handler = remove_and_end;
  sigemptyset(&ours.sa_mask);
  for (int signal_number : kEndingSignals) sigaddset(&ours.sa_mask, signal_number);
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

void arm_cleanup(const char* path) noexcept {
  if (!installed) install();
  armed_path = path;
  armed = 1;
}

void disarm_cleanup() noexcept {
  armed = 0;
}

}  // namespace platform
