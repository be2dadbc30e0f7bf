#include "platform/port_env.h"

#include <cstdlib>

namespace otty {

namespace {

std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::string chosen_names[2];

}  // namespace

std::string started_port_device(int port_index) {
  return env_or(port_variable(port_index), port_index == 1 ? "/dev/ttyS1" : "/dev/ttyS0");
}

std::string port_device(int port_index) {
  const std::string& chosen = chosen_names[port_index == 1 ? 1 : 0];
  return chosen.empty() ? started_port_device(port_index) : chosen;
}

void set_port_device(int port_index, const std::string& name) {
  chosen_names[port_index == 1 ? 1 : 0] = name;
}

const char* port_variable(int port_index) { return port_index == 1 ? "OTTY_COM2" : "OTTY_COM1"; }

bool read_port_settings(PortSettings* settings, std::string* problem) {
  settings->carrier = env_or("OTTY_CARRIER", "auto");
  settings->flow = env_or("OTTY_FLOW", "none");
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

}  // namespace otty
