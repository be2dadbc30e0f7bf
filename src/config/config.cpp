#include "config/config.h"

namespace otty {

Config config;
int16_t transfer_method = kHalyxlink;
bool remote_enabled = true;

const char* method_name(int method) {
  static const char* const names[] = {"Halyxlink", "XMODEM", "Modem7"};
  if (method == kZmodem) return "ZMODEM";
  return method >= 0 && method <= 2 ? names[method] : "?";
}

}  // namespace otty
