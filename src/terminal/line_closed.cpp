/*
 * Tells the user once that the far end closed the line, and answers keys typed after that with a
 * reminder at intervals. Both functions share the per-thread flags below.
 */
#include "terminal/line_closed.h"

#include <cstdint>
#include <string>

#include "serial/clock.h"
#include "serial/console_io.h"
#include "serial/serial.h"

namespace otty {

namespace {

constexpr int kReminderTenths = 50;

thread_local bool announced = false;
thread_local bool reminded = false;
thread_local uint32_t next_reminder = 0;

}  // namespace

void watch_closed_line() {
  const std::string closed_by = com_closed_by_far_end();
  if (closed_by.empty()) {
    // An open line rearms the message for the next closing.
    announced = false;
    return;
  }
  if (announced) return;
  announced = true;
  reminded = false;
  con_printf("\nConnection closed by %s\n", closed_by.c_str());
}

bool key_into_closed_line() {
  watch_closed_line();
  if (!announced) return false;
  // The first key after a closing is answered at once, whatever an earlier closing left in
  // next_reminder.
  if (!reminded || timer_expired(next_reminder)) {
    reminded = true;
    next_reminder = timer_set(kReminderTenths);
    con_puts("\nThe line is closed: Escape N connects again, Escape Q quits\n");
  }
  return true;
}

}  // namespace otty
