// otty: a serial-line terminal.
#include <cstdio>

#include "config/fatal.h"
#include "platform/console_posix.h"
#include "platform/posix_platform.h"
#include "script/script.h"
#include "terminal/script_key.h"
#include "terminal/startup.h"
#include "terminal/usage.h"

int main(int argc, char** argv) {
  if (std::string reply = otty::argument_reply(argc, argv); !reply.empty()) {
    std::fputs(reply.c_str(), stdout);
    return 0;
  }
  otty::install_posix_platform();
  otty::set_exit_hook(otty::console_restore_terminal);
  otty::set_script_runner(otty::run_script);
  otty::program_exit(otty::run_otty());
}
