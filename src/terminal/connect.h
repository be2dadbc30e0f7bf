// Connecting to a line while the program runs: what the N key does once it
// has its reply, for the key and for scripts.
#pragma once

#include <string>

namespace otty {

enum class ConnectEnd {
  kConnected,
  kUnknownForm,  // not a line form OTTY knows: the old line is kept
  kNotOpened,    // the old line is closed and the new one would not open
};

// Connects to line, given as on the command line (a device, telnet://,
// rfc2217://, tcp://, modem:; "" is the line the program started with),
// opened as at start-up and run at the old line's speed. Anything but
// kConnected comes with *error saying why.
ConnectEnd connect_line(const std::string& line, std::string* error);

}  // namespace otty
