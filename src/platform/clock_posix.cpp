#include "platform/clock_posix.h"

#include <poll.h>

#include <ctime>

#include "platform/console_posix.h"
#include "platform/line.h"

namespace otty {

uint32_t PosixClock::time_of_day() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  return ((static_cast<uint32_t>(local.tm_hour) * 60 + local.tm_min) * 60 + seconds) * 100 +
         static_cast<uint32_t>(now.tv_nsec / 10'000'000);
}

void PosixClock::wait(int milliseconds, Line* line, Console* console) {
  if (milliseconds < 0) milliseconds = 0;
  pollfd fds[2];
  int count = 0;
  int line_slot = -1;
  int console_slot = -1;
  if (line != nullptr && line->poll_fd() >= 0) {
    int interest = line->poll_interest();
    short events = static_cast<short>(((interest & Line::kPollInput) != 0 ? POLLIN : 0) |
                                      ((interest & Line::kPollOutput) != 0 ? POLLOUT : 0));
    line_slot = count;
    fds[count++] = pollfd{line->poll_fd(), events, 0};
  }
  if (console != nullptr && console->poll_fd() >= 0) {
    console_slot = count;
    fds[count++] = pollfd{console->poll_fd(), POLLIN, 0};
  }
  if (poll(fds, static_cast<nfds_t>(count), milliseconds) <= 0) return;
  // Whatever woke us must not wake the next poll() again unless it is new.
  if (line_slot >= 0 && fds[line_slot].revents != 0) line->note_poll(fds[line_slot].revents);
  if (console_slot >= 0 && fds[console_slot].revents != 0) {
    if (auto* posix = dynamic_cast<PosixConsole*>(console)) posix->note_readable();
  }
}

}  // namespace otty
