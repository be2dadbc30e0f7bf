/*
 * Builds the terminal, line and clock objects and makes them the calling thread's platform.
 */
#include "platform/posix_platform.h"

#include "platform/clock_posix.h"
#include "platform/console_posix.h"
#include "platform/lines/line_port.h"
#include "platform/platform.h"
#include "platform/signals.h"

namespace otty {

void install_posix_platform(bool keyboard) {
  // Static because the platform keeps only their addresses; a later call reuses them and ignores
  // its keyboard argument.
  static PortLine line(posix_net_environment());
  static PosixConsole console(keyboard ? 0 : -1);
  static PosixClock clock;
  install_exit_handlers();
  set_platform(Platform{&line, &console, &clock});
}

}  // namespace otty
