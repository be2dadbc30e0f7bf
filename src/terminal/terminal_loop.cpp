#include <cstdint>

#include "platform/platform.h"
#include "serial/clock.h"
#include "serial/serial.h"
#include "terminal/command_mode.h"
#include "terminal/remote.h"
#include "terminal/terminal.h"
#include "transfer/batch.h"

namespace otty {

namespace {

constexpr int kEnq = 0x05;
constexpr int kEscape = 27;
// Bytes shown with one console write; a burst costs few writes.
constexpr size_t kScreenBatch = 4096;

// The remote-control answerer, called for every ENQ from the line.
void (*enquiry_handler)() = answer_enquiry;

void show(const uint8_t* bytes, size_t n) {
  if (n > 0) platform().console->write_received(bytes, n);
  note_shown_bytes(bytes, n);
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

}  // namespace

bool terminal_step() {
  bool busy = line_to_screen();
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
