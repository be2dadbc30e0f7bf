#include "config/config.h"

namespace otty {

Config config;
TransferMethod transfer_method = kHalyxlink;
bool remote_enabled = true;

const char* method_name(int method) {
  static const char* const names[] = {"Halyxlink", "XMODEM", "Modem7",
                                      "YMODEM",    "ZMODEM", "YMODEM-G"};
  return method >= 0 && method <= 5 ? names[method] : "?";
}

}  // namespace otty
