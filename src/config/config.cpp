#include "config/config.h"

namespace otty {

Config config;
int16_t transfer_method = kHalyxlink;
bool remote_enabled = true;

const char* method_name(int method) {
  static const char* const names[] = {"Halyxlink", "XMODEM", "Modem7", "YMODEM"};
  return method >= 0 && method <= 3 ? names[method] : "?";
}

}  // namespace otty
