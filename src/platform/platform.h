// The platform the program runs on: one line, one console, one clock.
//
// The context is per thread, so that a test can run two ends of a transfer
// in two threads of one process, each on its own line.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/line.h"

namespace otty {

struct Platform {
  Line* line = nullptr;
  Console* console = nullptr;
  Clock* clock = nullptr;
};

Platform& platform();
void set_platform(const Platform& p);

// Blocks until line or keyboard input may be waiting or the time passes;
// never longer than milliseconds. The clock waits on what the line and the
// console offer (waitable.h), knowing neither by kind.
void wait_for_input(int milliseconds);

// Waits inside the platform that can last seconds (connecting to a network
// line) ask this between their slices and give up when it says so. The
// layer that watches the keyboard sets it, per thread; by default nothing
// gives them up.
using WaitInterrupt = bool (*)();
void set_wait_interrupt(WaitInterrupt interrupt);
bool wait_interrupted();

}  // namespace otty
