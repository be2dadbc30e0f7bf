// K: a BREAK on the line, or why the line has none.
#include <string>

#include "serial/console_io.h"
#include "serial/serial.h"
#include "terminal/line_commands.h"

namespace otty {

void command_break() {
  std::string why;
  if (com_send_break(&why)) {
    con_puts("BREAK sent\n");
  } else {
    con_printf("%s\n", why.c_str());
  }
}

}  // namespace otty
