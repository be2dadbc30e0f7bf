// N: connect again after a hang-up or a closed connection, or to another
// address or device, without restarting. The new line is opened as at
// start-up (its lock, flow control and carrier rule, the framing) and runs
// at the speed of the old one; a failure leaves the program without a line.
#include <string>

#include "config/config.h"
#include "platform/port_env.h"
#include "serial/console_io.h"
#include "serial/serial.h"
#include "terminal/line_commands.h"

namespace otty {

void command_connect() {
  con_puts("Connect to what? ");
  std::string reply;
  if (!con_read_line(&reply)) return;
  const std::string unknown = unknown_line_form(reply);
  if (!reply.empty() && !unknown.empty()) {
    con_printf("%s\n", unknown.c_str());
    return;
  }
  const int port = config.com_port;
  const int speed = com_current_baud() > 0 ? com_current_baud() : config.baud;
  com_close();
  choose_port_line(port, reply);  // empty: the line we were started with
  std::string error;
  if (!com_open(port, &error)) {
    con_printf("%s\nNot connected: Escape N connects.\n", error.c_str());
    return;
  }
  com_set_baud(speed);
  con_printf("Connected to %s\n", com_describe().c_str());
}

}  // namespace otty
