/*
 * Keeps each thread's platform and interrupt check; a thread that has set neither gets null
 * pointers and is not interrupted.
 */
#include "platform/platform.h"

namespace otty {

namespace {
thread_local Platform current;
thread_local WaitInterrupt interrupt_check = nullptr;
}  // namespace

Platform& platform() { return current; }

void set_platform(const Platform& p) { current = p; }

void wait_for_input(int milliseconds) {
  // Without a clock this returns at once, so a loop around it would not pause.
  if (current.clock == nullptr) return;
  Waitable* const watched[] = {current.line, current.console};
  current.clock->wait(milliseconds, watched);
}

void set_wait_interrupt(WaitInterrupt interrupt) { interrupt_check = interrupt; }

bool wait_interrupted() { return interrupt_check != nullptr && interrupt_check(); }

}  // namespace otty
