// otty: a serial-line terminal.
#include <cstdio>
#include <string>

#include "config/fatal.h"
#include "platform/console_posix.h"
#include "platform/device_list.h"
#include "platform/posix_platform.h"
#include "script/script.h"
#include "terminal/command_line.h"
#include "terminal/script_key.h"
#include "terminal/startup.h"

// Options that only print are settled first, help before version before list, and return 0 before
// any platform code is installed. A bad command line prints its error and the usage line to stderr
// and returns 2. Otherwise the platform, exit hook and script runner are registered before
// run_otty starts, and its result goes to program_exit.
int main(int argc, char** argv) {
  otty::CommandLine command_line;
  std::string error;
  if (!otty::parse_command_line(argc, argv, &command_line, &error)) {
    std::fprintf(stderr, "otty: %s\n%s\n", error.c_str(), otty::kUsageLine);
    return 2;
  }
  if (command_line.help) {
    std::fputs(otty::command_line_help().c_str(), stdout);
    return 0;
  }
  if (command_line.version) {
    std::fputs(otty::banner_first_line().c_str(), stdout);
    return 0;
  }
  if (command_line.list) {
    std::fputs(otty::list_devices(otty::DeviceTree{}).c_str(), stdout);
    return 0;
  }
  otty::install_posix_platform(!command_line.batch);
  otty::set_exit_hook(otty::console_restore_terminal);
  otty::set_script_runner(otty::run_script);
  otty::program_exit(otty::run_otty(command_line));
}
