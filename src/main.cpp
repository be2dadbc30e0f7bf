// otty: a serial-line terminal.
#include "config/fatal.h"
#include "platform/console_posix.h"
#include "platform/posix_platform.h"
#include "terminal/terminal.h"

int main() {
  otty::install_posix_platform();
  otty::set_exit_hook(otty::console_restore_terminal);
  otty::program_exit(otty::run_otty());
}
