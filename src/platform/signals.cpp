#include "platform/signals.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <new>

#include "platform/console_posix.h"

namespace otty {

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct sigaction previous_fault_action[sizeof kFaultSignals / sizeof kFaultSignals[0]];

// Ends the program the way the signal would have, after the terminal is back.
void on_ending_signal(int signal_number) {
  console_restore_terminal();
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// A crash, or a fault signal sent from outside: the terminal back, then the
// earlier handler (a sanitizer's, or the default core dump) takes the
// signal, raised again so that a signal that was only sent ends us too. It
// is held until this handler returns.
void on_fault_signal(int signal_number) {
  console_restore_terminal();
  for (size_t i = 0; i < sizeof kFaultSignals / sizeof kFaultSignals[0]; ++i) {
    if (kFaultSignals[i] == signal_number)
      sigaction(signal_number, &previous_fault_action[i], nullptr);
  }
  raise(signal_number);
}

void on_no_memory() { exit_out_of_memory(); }

void restore_at_exit() { console_restore_terminal(); }

}  // namespace

void exit_out_of_memory() {
  console_restore_terminal();
  static const char kMessage[] = "ALLOC\n";
  ssize_t ignored = write(STDOUT_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  _exit(7);
}

void install_exit_handlers() {
  std::atexit(restore_at_exit);
  std::set_new_handler(on_no_memory);
  std::signal(SIGPIPE, SIG_IGN);  // a closed screen is an error result, not death
  // A file-size limit reached while receiving is a write error to report,
  // not death with the terminal left raw.
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_ending_signal;
  for (int s : kEndingSignals) sigaction(s, &action, nullptr);
  action.sa_handler = on_fault_signal;
  for (size_t i = 0; i < sizeof kFaultSignals / sizeof kFaultSignals[0]; ++i) {
    sigaction(kFaultSignals[i], &action, &previous_fault_action[i]);
  }
}

}  // namespace otty
