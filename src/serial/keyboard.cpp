#include "serial/keyboard.h"

#include "base/ascii.h"
#include "platform/platform.h"
#include "serial/clock.h"

namespace otty {

namespace {

// Bytes read without a wait between two looks at the keyboard: a look
// costs a system call, and a stream of bytes must still be stoppable.
constexpr unsigned kReadsPerLook = 256;

struct Watch {
  int depth = 0;
  EscapeWatch::Escape escape = EscapeWatch::kTake;
  bool pressed = false;
  unsigned reads = 0;
};
thread_local Watch watch;

// A watch's Escape also gives up the platform's long waits (a connect).
bool escape_interrupts() { return escape_stops_line(true); }

}  // namespace

int key_peek() { return platform().console->key_peek(); }

int key_read() {
  Console* console = platform().console;
  for (;;) {
    int key = console->key_take();
    if (key >= 0) return key;
    if (console->input_ended()) return -1;
    wait_for_input(kWaitSliceMs);
  }
}

int operator_abort() {
  if (watch.depth > 0) return escape_pressed() ? 1 : 0;
  if (key_peek() == -1) return 0;
  return (key_read() & 0xFF) == kEscape ? 1 : 0;
}

EscapeWatch::EscapeWatch(Escape escape) : saved_(watch.escape) {
  if (watch.depth++ == 0) {
    watch.pressed = false;
    set_wait_interrupt(escape_interrupts);
  }
  watch.escape = escape;
}

EscapeWatch::~EscapeWatch() {
  watch.escape = saved_;
  if (--watch.depth == 0) {
    watch.pressed = false;
    set_wait_interrupt(nullptr);
  }
}

bool escape_pressed() {
  if (watch.depth == 0) return false;
  if (watch.pressed) return true;
  Console* console = platform().console;
  for (int key; (key = console->key_peek()) != -1;) {
    if ((key & 0xFF) == kEscape) {
      watch.pressed = true;
      if (watch.escape == EscapeWatch::kTake) console->key_take();
      return true;
    }
    console->key_take();
  }
  return false;
}

void forget_escape() { watch.pressed = false; }

bool escape_stops_line(bool waiting) {
  if (watch.depth == 0) return false;
  if (watch.pressed) return true;
  if (!waiting && ++watch.reads % kReadsPerLook != 0) return false;
  return escape_pressed();
}

}  // namespace otty
