#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "serial/clock.h"
#include "serial/console_io.h"
#include "serial/serial.h"
#include "terminal/command_mode.h"
#include "terminal/remote.h"
#include "terminal/terminal.h"

namespace otty {

namespace {

constexpr int kEnq = 0x05;
constexpr int kEscape = 27;
// Bytes shown with one console write; a burst costs few writes.
constexpr size_t kScreenBatch = 4096;
// How often a lost device is looked for: cheap, and soon enough for a person
// plugging an adapter back in.
constexpr int kReopenTenths = 10;

// The remote-control answerer, called for every ENQ from the line.
void (*enquiry_handler)() = answer_enquiry;

void show(const uint8_t* bytes, size_t n) {
  if (n > 0) platform().console->write_received(bytes, n);
}

// Everything that has arrived, up to one batch or an ENQ. True if anything
// came.
bool line_to_screen() {
  uint8_t batch[kScreenBatch];
  size_t n = com_read_waiting(batch, kScreenBatch, kEnq);
  if (n > 0 && batch[n - 1] == kEnq) {
    show(batch, n - 1);
    if (enquiry_handler != nullptr) enquiry_handler();
  } else {
    show(batch, n);
  }
  return n > 0;
}

// A device that vanishes is waited for in terminal mode, where command mode
// still works, and opened again when its path is back.
void watch_line() {
  thread_local bool announced = false;  // one line per thread, as the driver
  thread_local uint32_t next_try = 0;
  std::string device;
  std::string reason;
  if (!com_lost(&device, &reason)) {
    announced = false;
    return;
  }
  if (!announced) {
    con_printf("\nLine lost: %s (%s); waiting for it to come back\n", device.c_str(),
               reason.c_str());
    announced = true;
    next_try = timer_set(kReopenTenths);
    return;
  }
  if (!timer_expired(next_try)) return;
  next_try = timer_set(kReopenTenths);
  if (com_reopen()) {
    con_printf("Line back: %s\n", device.c_str());
    announced = false;
  }
}

}  // namespace

bool terminal_step() {
  bool busy = line_to_screen();
  watch_line();
  if (key_peek() != -1) {
    busy = true;
    int c = key_read() & 0xFF;
    if (c == kEscape) {
      if (command_mode() == CommandEnd::kQuit) return false;
    } else {
      com_putc(c);  // not echoed: the far end shows what it got
    }
  }
  if (!busy) wait_for_input(kWaitSliceMs);
  return true;
}

}  // namespace otty
