#include "platform/platform.h"

namespace otty {

namespace {
thread_local Platform current;
}

Platform& platform() { return current; }

void set_platform(const Platform& p) { current = p; }

void wait_for_input(int milliseconds) {
  if (current.clock == nullptr) return;
  Waitable* const watched[] = {current.line, current.console};
  current.clock->wait(milliseconds, watched);
}

}  // namespace otty
