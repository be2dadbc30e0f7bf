// One end of a batch for the batch bench: the batch commands on a real
// serial device, without the terminal around them.
//
//   batch_transfer send|receive halyxlink|xmodem|modem7 DEVICE [LIST]
//
// Runs in the current directory at 9,600 bit/s; prints the number of files
// and the seconds taken on standard error, the transfer's messages on
// standard output. Exit status 0 when at least one file moved.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config.h"
#include "platform/posix_platform.h"
#include "serial/clock.h"
#include "serial/serial.h"
#include "transfer/batch.h"

namespace {

int method_of(const char* name) {
  if (std::strcmp(name, "halyxlink") == 0) return otty::kHalyxlink;
  if (std::strcmp(name, "xmodem") == 0) return otty::kXmodem;
  if (std::strcmp(name, "modem7") == 0) return otty::kModem7;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool send = argc == 5 && std::strcmp(argv[1], "send") == 0;
  const bool receive = argc == 4 && std::strcmp(argv[1], "receive") == 0;
  const int method = argc >= 3 ? method_of(argv[2]) : -1;
  if ((!send && !receive) || method < 0) {
    std::fprintf(stderr,
                 "usage: batch_transfer send|receive halyxlink|xmodem|modem7 DEVICE [LIST]\n");
    return 2;
  }
  setenv("OTTY_COM1", argv[3], 1);
  otty::install_posix_platform();
  std::string error;
  if (!otty::com_open(0, &error)) {
    std::fprintf(stderr, "batch_transfer: %s\n", error.c_str());
    return 2;
  }
  otty::com_set_baud(9600);
  const auto chosen = static_cast<otty::TransferMethod>(method);

  const auto start = std::chrono::steady_clock::now();
  const int count = send ? otty::transmit_files(chosen, argv[4]) : otty::receive_files(chosen);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // The last bytes (the end of the batch) must reach the far end before the
  // port is closed, and a pseudo-terminal cannot tell when they have: wait.
  otty::delay(20);
  std::fprintf(stderr, "%s %d files in %.2f s\n", send ? "sent" : "received", count, took.count());
  otty::com_close();
  return count > 0 ? 0 : 1;
}
