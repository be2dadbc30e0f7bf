#include "transfer/quiet.h"

#include <cstdint>
#include <cstring>

#include "serial/clock.h"
#include "serial/console_io.h"
#include "serial/keyboard.h"
#include "serial/serial.h"
#include "transfer/frame.h"

namespace otty {

namespace {

constexpr int kQuietTenths = 10;
constexpr int kMostTenths = 100;

thread_local bool failed = false;
thread_local bool told = false;

void tell_far_end(TransferMethod method, bool sending) {
  if (told) return;
  if (sending && (method == kHalyxlink || method == kModem7)) {
    com_purge_output();
    com_putc(kEot);
  } else {
    // After what is queued: a reply already given (the ACK of the block
    // that met a full disk) stays true.
    uint8_t bytes[16];
    std::memset(bytes, kCan, 8);
    std::memset(bytes + 8, '\b', 8);
    com_write(bytes, sizeof bytes);
  }
  told = true;
}

// What comes until the line has been quiet for a second.
void swallow_leftovers() {
  const uint32_t give_up = timer_set(kMostTenths);
  uint32_t quiet = timer_set(kQuietTenths);
  bool swallowed = false;
  uint8_t bytes[512];
  while (!timer_expired(give_up) && !timer_expired(quiet) && com_carrier() && !escape_pressed()) {
    if (com_read_waiting(bytes, sizeof bytes) > 0) {
      swallowed = true;
      quiet = timer_set(kQuietTenths);
      continue;
    }
    wait_until(timer_remaining_ms(quiet) < timer_remaining_ms(give_up) ? quiet : give_up);
  }
  if (swallowed) con_puts("Leftover transfer data from the far end was discarded\n");
}

}  // namespace

void begin_transfer_outcome() {
  failed = false;
  told = false;
}

void note_transfer_failed() { failed = true; }
bool transfer_failed() { return failed; }
void note_far_end_told() { told = true; }

void quiet_after_failure(TransferMethod method, bool sending) {
  if (!failed && !escape_pressed()) return;
  tell_far_end(method, sending);
  // The Escape that broke the transfer off is spent: another ends the wait.
  forget_escape();
  EscapeWatch watch;
  swallow_leftovers();
  failed = false;
}

}  // namespace otty
