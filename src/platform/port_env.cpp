/*
 * Decides which line a port uses and how its carrier and flow control are set. A name is looked
 * for in the N command's choice, then the command line, then the environment, then a built-in
 * default. The first two are kept in variables shared by the whole process, while the environment
 * is read afresh on each call.
 */
#include "platform/port_env.h"

#include <cstdlib>
#include <cstring>

namespace otty {

namespace {

PortOverrides overrides;

std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::string given_or_env(const std::string& given, const char* name, const char* fallback) {
  return given.empty() ? env_or(name, fallback) : given;
}

bool starts_with(const std::string& text, const char* prefix) {
  // A text shorter than the prefix compares as unequal, so no length check is needed.
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A word of letters, digits, '+', '-' or '.' up to a colon, as URLs begin;
// a path (/dev/..., ./tty) never starts that way.
bool has_scheme(const std::string& name) {
  size_t colon = name.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    char c = name[i];
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '+' || c == '-' || c == '.';
    if (!word) return false;
  }
  return true;
}

// The lines the N command has moved to, one per port.
std::string chosen_lines[2];

}  // namespace

// The extern declaration in the header gives this constant external linkage, which a const at
// namespace scope would otherwise lack.
const char kLineForms[] =
    "  /dev/ttyUSB0          a serial device (any tty: /dev/ttyS0, /dev/ttyACM0, a pty)\n"
    "  telnet://HOST[:PORT]  a telnet server (port 23 unless given)\n"
    "  rfc2217://HOST:PORT   a device server that sets the far port's speed (RFC 2217)\n"
    "  tcp://HOST:PORT       a raw TCP connection\n"
    "  modem:                the built-in modem (AT commands; ATD HOST:PORT calls out)\n";

const char* port_variable(int port_index) { return port_index == 1 ? "OTTY_COM2" : "OTTY_COM1"; }

// Carrier is checked before flow, so with both wrong only carrier is reported. The settings are
// filled in even when the result is false.
bool read_port_settings(PortSettings* settings, std::string* problem) {
  settings->carrier = given_or_env(overrides.carrier, "OTTY_CARRIER", "auto");
  settings->flow = given_or_env(overrides.flow, "OTTY_FLOW", "none");
  const std::string& carrier = settings->carrier;
  const std::string& flow = settings->flow;
  if (carrier != "dcd" && carrier != "on" && carrier != "auto") {
    *problem = "OTTY_CARRIER is \"" + carrier + "\"; it must be dcd, on or auto.";
    return false;
  }
  if (flow != "none" && flow != "rtscts" && flow != "xonxoff") {
    *problem = "OTTY_FLOW is \"" + flow + "\"; it must be none, rtscts or xonxoff.";
    return false;
  }
  return true;
}

void set_port_overrides(const PortOverrides& given) { overrides = given; }

bool line_from_command_line() { return !overrides.line.empty(); }

std::string started_port_line_name(int port_index) {
  if (!overrides.line.empty()) return overrides.line;
  return env_or(port_variable(port_index), port_index == 1 ? "/dev/ttyS1" : "/dev/ttyS0");
}

// Index 1 is the second port and any other index the first, so no index can reach outside
// chosen_lines.
std::string port_line_name(int port_index) {
  const std::string& chosen = chosen_lines[port_index == 1 ? 1 : 0];
  return chosen.empty() ? started_port_line_name(port_index) : chosen;
}

void choose_port_line(int port_index, const std::string& name) {
  chosen_lines[port_index == 1 ? 1 : 0] = name;
}

std::string port_line_source(int port_index) {
  return line_from_command_line() ? "the command line" : port_variable(port_index);
}

std::string unknown_line_form(const std::string& name) {
  static const char* const kKnown[] = {"telnet://", "rfc2217://", "tcp://"};
  // Only the exact text is accepted: "modem:x" falls through and is refused as an unknown scheme.
  if (name == "modem:") return {};
  for (const char* scheme : kKnown) {
    if (starts_with(name, scheme)) return {};
  }
  // A name without a scheme is taken as a device path, even an empty one.
  if (!has_scheme(name)) return {};
  return "\"" + name +
         "\" is not a line OTTY knows: give a device (/dev/ttyUSB0), telnet://HOST[:PORT], "
         "rfc2217://HOST:PORT, tcp://HOST:PORT or modem:";
}

}  // namespace otty
