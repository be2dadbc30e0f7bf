// The real platform for the otty binary: the serial device, the operator's
// terminal and the system clock, with the terminal restored on every way out.
#pragma once

namespace otty {

// Installs them as this thread's platform(); call once, first thing in main.
// keyboard false: no keys are read (a run without a person, the screen
// still on standard output).
void install_posix_platform(bool keyboard = true);

}  // namespace otty
