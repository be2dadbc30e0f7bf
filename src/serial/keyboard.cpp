#include "serial/keyboard.h"

#include "base/ascii.h"
#include "platform/platform.h"
#include "serial/clock.h"

namespace otty {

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
  if (key_peek() == -1) return 0;
  return (key_read() & 0xFF) == kEscape ? 1 : 0;
}

}  // namespace otty
