// L: the session log on and off.
#include <string>

#include "serial/console_io.h"
#include "terminal/line_commands.h"
#include "terminal/options.h"

namespace otty {

// One key toggles the log: an open log is closed without a question, otherwise a name is asked
// for.
void command_log() {
  if (log_is_open()) {
    // The name and byte count come from the summary that closing returns.
    const LogSummary was = log_close();
    con_printf("Log closed: %s, %llu bytes\n", was.name.c_str(),
               static_cast<unsigned long long>(was.bytes));
    return;
  }
  con_puts("Log to what? ");
  std::string reply;
  if (!con_read_line(&reply)) return;
  // An empty reply takes the default name.
  const std::string name = reply.empty() ? default_log_name() : reply;
  std::string error;
  if (!log_open(name, &error)) {
    con_printf("%s\n", error.c_str());
    return;
  }
  con_printf("Logging to %s\n", name.c_str());
}

}  // namespace otty
