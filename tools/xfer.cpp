// xfer: one block-layer transfer over COM1 ($OTTY_COM1), for end-to-end
// tests and benchmarks of the sender and receiver on their own.
//
//   xfer send FILE...      sends each file, then the end-of-batch signal
//   xfer send1 FILE        sends one file, no end signal (to a plain peer)
//   xfer receive [NAME]    receives one file (name from block 0 without NAME)
//   xfer batch             receives files until the sender's end signal
//   xfer ysend FILE...     sends the files as a YMODEM batch
//   xfer ybatch            receives a YMODEM batch
//   xfer zsend FILE...     sends the files as one ZMODEM batch
//   xfer zreceive          receives one ZMODEM batch
//
// Exit code 0 when every file went through, 1 otherwise, 2 on misuse.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/console_posix.h"
#include "platform/posix_platform.h"
#include "serial/console_io.h"
#include "serial/serial.h"
#include "transfer/receiver.h"
#include "transfer/sender.h"
#include "transfer/zmodem/zmodem.h"

namespace {

int send_all(int argc, char** argv, bool end_signal, otty::TransferMethod method) {
  int failed = 0;
  for (int i = 2; i < argc; ++i) failed += otty::send_file(argv[i], method) == 1 ? 0 : 1;
  if (end_signal) failed += otty::send_file(nullptr, method) == 1 ? 0 : 1;
  return failed == 0 ? 0 : 1;
}

int receive_batch(otty::TransferMethod method) {
  int files = 0;
  for (;;) {
    const otty::Received got = otty::receive_file(nullptr, method);
    if (got.outcome != otty::ReceiveOutcome::kFile) break;
    otty::con_printf("\nReceived %s\n", got.name);
    ++files;
  }
  otty::con_printf("%d files received.\n", files);
  return files > 0 ? 0 : 1;
}

int run(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  std::string error;
  if (!otty::com_open(0, &error)) {
    std::fprintf(stderr, "xfer: %s\n", error.c_str());
    return 1;
  }
  otty::com_set_baud(9600);
  if (command == "send" && argc > 2) return send_all(argc, argv, true, otty::kHalyxlink);
  // A plain peer may refuse block 0, which XMODEM gives up.
  if (command == "send1" && argc == 3) return send_all(argc, argv, false, otty::kXmodem);
  if (command == "batch" && argc == 2) return receive_batch(otty::kHalyxlink);
  if (command == "ysend" && argc > 2) return send_all(argc, argv, true, otty::kYmodem);
  if (command == "ybatch" && argc == 2) return receive_batch(otty::kYmodem);
  if (command == "zsend" && argc > 2) {
    const std::vector<std::string> paths(argv + 2, argv + argc);
    return otty::zmodem_send(paths) == argc - 2 ? 0 : 1;
  }
  if (command == "zreceive" && argc == 2) {
    const int files = otty::zmodem_receive();
    otty::con_printf("%d files received.\n", files);
    return files > 0 ? 0 : 1;
  }
  if (command == "receive" && argc <= 3) {
    const otty::Received got = otty::receive_file(argc == 3 ? argv[2] : nullptr, otty::kHalyxlink);
    if (got.outcome != otty::ReceiveOutcome::kFile) return 1;
    otty::con_printf("\nReceived %s\n", got.name);
    return 0;
  }
  std::fprintf(stderr,
               "usage: xfer send FILE... | send1 FILE | receive [NAME] | batch | ysend FILE... | "
               "ybatch | zsend FILE... | zreceive\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  otty::install_posix_platform();
  int code = run(argc, argv);
  otty::com_drain_output();  // the last reply must leave before the port closes
  otty::com_close();
  otty::console_restore_terminal();
  return code;
}
