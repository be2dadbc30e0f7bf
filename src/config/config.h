// The program-wide configuration record, filled once at start-up from
// CONFIG.ORV and only read afterwards. Until then it holds its defaults.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace otty {

struct NodeAddress {
  int16_t net = 0;
  int16_t node = 0;
  bool operator==(const NodeAddress&) const = default;
};

struct DialTranslation {
  std::string match;        // prefix a dialed number must begin with
  std::string replacement;  // put in place of the prefix
  std::string suffix;       // appended to the number
};

struct EventEntry {
  char kind = 0;
  int16_t level = 0;
  uint16_t day = 0;
  int16_t start = 0;
  int16_t end = 0;
  uint16_t crash = 0;
  uint16_t dynamic = 0;
  uint16_t status = 0;
  int16_t bbs_limit = 0;
};

// Bits of Config.message_bits.
constexpr uint16_t kMsgPrivate = 0x0001;
constexpr uint16_t kMsgCrash = 0x0002;
constexpr uint16_t kMsgKillSent = 0x0080;
constexpr uint16_t kMsgReceipt = 0x1000;
constexpr uint16_t kMsgAudit = 0x4000;

// Texts keep the capacities of the shared file's fields; the reader enforces
// them, the record just holds strings.
struct Config {
  int16_t net = 0;
  int16_t node = -1;
  std::vector<NodeAddress> aka;
  std::string operator_name;  // 35
  uint16_t user_level = 0;
  int16_t retry_count = 3;
  int16_t retry_value2 = 30;
  uint16_t message_bits = 0;
  std::vector<std::string> pickup;
  std::vector<DialTranslation> dial;
  uint16_t kill_null = 0;
  uint16_t kill_received = 0;
  int16_t debug_level = 0;
  uint16_t com_port = 0;  // 0 = COM1, 1 = COM2
  uint16_t help_level = 0;
  std::string help_directory;  // 99
  std::string log_path;        // 99
  std::string banner = "This is a private mail system -- Please hang up";
  std::string mail_directory;   // 99
  std::string files_directory;  // 99
  std::string printer_init;     // 39
  std::string printer_fini;     // 39
  std::string bbs_command;      // 39
  std::string home_directory;
  std::string start_directory;
  int32_t baud = 300;  // bit/s, up to 4,000,000
  uint16_t modem_type_code = 0;
  std::string modem_init = "AT M0 H0 V1 F1 Q0 X1 S0=1";  // 39
  std::string modem_fini = "ATZ";                        // 39
  std::string nodelist_path = "NODELIST.BBS";            // 99
  std::vector<EventEntry> events;
  int16_t event_base = 0;
  uint16_t exit_trace = 0;
};

extern Config config;

// Program-wide state of the terminal, read by the transfer commands.
enum TransferMethod : int16_t {
  kHalyxlink = 0,
  kXmodem = 1,
  kModem7 = 2,
  kYmodem = 3,
  kZmodem = 4,
  kYmodemG = 5,  // YMODEM whose receive asks for a stream without replies
  kKermit = 6
};
extern TransferMethod transfer_method;
extern bool remote_enabled;
const char* method_name(int method);

}  // namespace otty
