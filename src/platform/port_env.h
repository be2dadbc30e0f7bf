// The environment variables that name and set up a port: OTTY_COM1 and
// OTTY_COM2 give the device or address, OTTY_CARRIER and OTTY_FLOW how
// carrier and flow control are handled.
#pragma once

#include <string>

namespace otty {

// OTTY_COM2 for the second port, OTTY_COM1 for any other.
const char* port_variable(int port_index);

// The device or address of a port: a name given by set_port_device(), else
// OTTY_COM1 / OTTY_COM2, else /dev/ttyS0 / ttyS1.
std::string port_device(int port_index);
// The same without set_port_device(): the line the program was started with.
std::string started_port_device(int port_index);
// The port's line from now on (the N command); "" goes back to the started one.
void set_port_device(int port_index, const std::string& name);

struct PortSettings {
  std::string carrier;  // dcd, on or auto (the default)
  std::string flow;     // none (the default), rtscts or xonxoff
};

// Reads OTTY_CARRIER and OTTY_FLOW (unset or empty gives the default).
// False, with *problem saying which one is wrong, for any other value.
bool read_port_settings(PortSettings* settings, std::string* problem);

}  // namespace otty
