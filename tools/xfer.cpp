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
#include "transfer/transfer.h"
#include "transfer/zmodem.h"

namespace {

int send_all(int argc, char** argv, bool end_signal) {
  int failed = 0;
  for (int i = 2; i < argc; ++i) failed += otty::send_file(argv[i]) == 1 ? 0 : 1;
  if (end_signal) failed += otty::send_file(nullptr) == 1 ? 0 : 1;
  return failed == 0 ? 0 : 1;
}

int receive_batch() {
  int files = 0;
  while (const char* name = otty::receive_file(nullptr)) {
    otty::con_printf("\nReceived %s\n", name);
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
  if (command == "send" && argc > 2) return send_all(argc, argv, true);
  if (command == "send1" && argc == 3) {
    otty::transfer_method = otty::kXmodem;  // a plain peer may refuse block 0
    return send_all(argc, argv, false);
  }
  if (command == "batch" && argc == 2) return receive_batch();
  if (command == "ysend" && argc > 2) {
    otty::transfer_method = otty::kYmodem;
    return send_all(argc, argv, true);
  }
  if (command == "ybatch" && argc == 2) {
    otty::transfer_method = otty::kYmodem;
    return receive_batch();
  }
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
    const char* name = otty::receive_file(argc == 3 ? argv[2] : nullptr);
    if (name == nullptr) return 1;
    otty::con_printf("\nReceived %s\n", name);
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
