// N: connect again after a hang-up or a closed connection, or to another
// address or device, without restarting. The new line is opened as at
// start-up (its lock, flow control and carrier rule, the framing) and runs
// at the speed of the old one; a failure leaves the program without a line.
#include <string>
#include <utility>

#include "config/config.h"
#include "platform/port_env.h"
#include "serial/console_io.h"
#include "serial/serial.h"
#include "terminal/connect.h"
#include "terminal/line_commands.h"

namespace otty {

ConnectEnd connect_line(const std::string& line, std::string* error) {
  if (std::string unknown = unknown_line_form(line); !line.empty() && !unknown.empty()) {
    *error = std::move(unknown);
    return ConnectEnd::kUnknownForm;
  }
  const int port = config.com_port;
  const int speed = com_current_baud() > 0 ? com_current_baud() : config.baud;
  com_close();
  choose_port_line(port, line);  // empty: the line we were started with
  if (!com_open(port, error)) return ConnectEnd::kNotOpened;
  com_set_baud(speed);
  return ConnectEnd::kConnected;
}

void command_connect() {
  con_puts("Connect to what? ");
  std::string reply;
  if (!con_read_line(&reply)) return;
  std::string error;
  switch (connect_line(reply, &error)) {
    case ConnectEnd::kConnected:
      con_printf("Connected to %s\n", com_describe().c_str());
      return;
    case ConnectEnd::kUnknownForm:
      con_printf("%s\n", error.c_str());
      return;
    case ConnectEnd::kNotOpened:
      con_printf("%s\nNot connected: Escape N connects.\n", error.c_str());
      return;
  }
}

}  // namespace otty
