/*
 * Holds the program-wide settings at their starting values and names the transfer methods.
 */
#include "config/config.h"

namespace otty {

Config config;
TransferMethod transfer_method = kHalyxlink;
bool remote_enabled = true;

const char* method_name(int method) {
  static const char* const names[] = {"Halyxlink", "XMODEM",   "Modem7", "YMODEM",
                                      "ZMODEM",    "YMODEM-G", "Kermit"};
  // The names stand in the order of TransferMethod's values, and the bound 6 is the last index.
  return method >= 0 && method <= 6 ? names[method] : "?";
}

}  // namespace otty
