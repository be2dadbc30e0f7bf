// The environment variables that name and set up a port: OTTY_COM1 and
// OTTY_COM2 give the device or address, OTTY_CARRIER and OTTY_FLOW how
// carrier and flow control are handled. What the command line gives wins
// over them (set_port_overrides).
#pragma once

#include <string>

namespace otty {

// OTTY_COM2 for the second port, OTTY_COM1 for any other.
const char* port_variable(int port_index);

struct PortSettings {
  std::string carrier;  // dcd, on or auto (the default)
  std::string flow;     // none (the default), rtscts or xonxoff
};

// Reads OTTY_CARRIER and OTTY_FLOW (unset or empty gives the default), each
// unless the command line gave it. False, with *problem saying which one is
// wrong, for any other value.
bool read_port_settings(PortSettings* settings, std::string* problem);

// What the command line says about the line; empty fields were not given.
// The line serves every port, whatever OTTY_COM1 or the COM verb say.
struct PortOverrides {
  std::string line;
  std::string carrier;
  std::string flow;
};
void set_port_overrides(const PortOverrides& overrides);
bool line_from_command_line();

// The line of a port: the one chosen by choose_port_line(), else the command
// line's, else $OTTY_COM1 / $OTTY_COM2, else /dev/ttyS0 / /dev/ttyS1.
std::string port_line_name(int port_index);
// The same without choose_port_line(): the line the program started with.
std::string started_port_line_name(int port_index);
// The port's line from now on (the N command); "" goes back to the started one.
void choose_port_line(int port_index, const std::string& name);
// Where the name came from, for messages: "the command line" or the variable.
std::string port_line_source(int port_index);

// Empty for a line OTTY knows how to open (a device path, telnet://,
// rfc2217://, tcp://, modem:); otherwise the message that lists the forms.
// Only the form is judged, not whether the address inside it is sound.
std::string unknown_line_form(const std::string& name);

// The forms of a line, one per row, for the usage text and the messages.
extern const char kLineForms[];

}  // namespace otty
