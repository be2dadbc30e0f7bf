#include "platform/port_env.h"

#include <cstdlib>

namespace otty {

namespace {

std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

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
