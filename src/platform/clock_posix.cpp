/*
 * Reads the system clocks and sleeps in poll() until a watched descriptor is ready or time runs
 * out. Both time-of-day calls share the cached conversion in second_of_day and add their own
 * fraction of a second.
 */
#include "platform/clock_posix.h"

#include <poll.h>

#include <ctime>

namespace otty {

int64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

uint32_t PosixClock::time_of_day() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Half a second past noon gives 43,200 * 100 + 50 = 4,320,050.
  return second_of_day(now.tv_sec) * 100 + static_cast<uint32_t>(now.tv_nsec / 10'000'000);
}

uint32_t PosixClock::ms_of_day() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return second_of_day(now.tv_sec) * 1000 + static_cast<uint32_t>(now.tv_nsec / 1'000'000);
}

uint32_t PosixClock::second_of_day(int64_t epoch_second) {
  if (epoch_second != cached_second_) {
    const time_t t = static_cast<time_t>(epoch_second);
    tm local{};
    localtime_r(&t, &local);
    // Holding seconds at 59 keeps the result below 86,400.
    int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
    cached_second_ = epoch_second;
    cached_second_of_day_ =
        (static_cast<uint32_t>(local.tm_hour) * 60 + static_cast<uint32_t>(local.tm_min)) * 60 +
        static_cast<uint32_t>(seconds);
  }
  return cached_second_of_day_;
}

int64_t PosixClock::epoch_seconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

void PosixClock::wait(int milliseconds, std::span<Waitable* const> watched) {
  // A negative timeout would make poll() block without limit.
  if (milliseconds < 0) milliseconds = 0;
  constexpr size_t kMostWatched = 4;
  pollfd fds[kMostWatched];
  Waitable* polled[kMostWatched];
  size_t count = 0;
  for (Waitable* w : watched) {
    // Entries passed over here are not polled, but those that are not null still get waited()
    // below.
    if (w == nullptr || w->poll_fd() < 0 || count == kMostWatched) continue;
    const int interest = w->poll_interest();
    const short events =
        static_cast<short>(((interest & Waitable::kPollInput) != 0 ? POLLIN : 0) |
                           ((interest & Waitable::kPollOutput) != 0 ? POLLOUT : 0));
    polled[count] = w;
    fds[count++] = pollfd{w->poll_fd(), events, 0};
  }
  // With nothing to poll this is a plain sleep. A timeout gives 0 and an interrupting signal -1;
  // both skip the notes and go on to waited().
  if (poll(fds, static_cast<nfds_t>(count), milliseconds) > 0) {
    for (size_t i = 0; i < count; ++i) {
      if (fds[i].revents != 0) polled[i]->note_poll(fds[i].revents);
    }
  }
  for (Waitable* w : watched) {
    if (w != nullptr) w->waited();
  }
}

}  // namespace otty
