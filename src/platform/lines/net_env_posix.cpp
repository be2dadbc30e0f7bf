/*
 * Supplies the real sockets, clock and terminal size, with a SIGWINCH handler that only sets a
 * flag for terminal_window() to pick up.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

#include "platform/clock_posix.h"
#include "platform/lines/line_net.h"

namespace otty {

namespace {

volatile sig_atomic_t window_changed_flag = 1;  // the first look always reads it

void on_window_change(int) { window_changed_flag = 1; }

bool terminal_window(int* columns, int* rows) {
  if (window_changed_flag == 0) return false;
  // Cleared before the size is read: a resize in between sets it again and is seen on the next
  // call, where the other order would lose it.
  window_changed_flag = 0;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    *columns = 80;  // not a terminal: the PC's screen
    *rows = 24;
  } else {
    *columns = size.ws_col;
    *rows = size.ws_row;
  }
  return true;
}

}  // namespace

NetEnvironment posix_net_environment() {
  static bool installed = false;
  if (!installed) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_window_change;
    // Interrupted reads and writes resume by themselves, but poll() still returns early with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
    installed = true;
  }
  return NetEnvironment{make_posix_socket, monotonic_ms, terminal_window};
}

}  // namespace otty
