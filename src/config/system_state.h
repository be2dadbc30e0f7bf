// SYSTEM.ORV, the mail system's persistent state, shared byte for byte with
// it: a 268-byte little-endian record followed by its CRC-16, low byte first.
//
//   off  width  field
//     0   2     version (only 4 is accepted)
//     2   2     reserved
//     4   2     reserved
//     6   2     leader_net (signed)
//     8   2     leader_node (signed)
//    10   6     leader_phone[3]: area code, exchange, line number
//    16   2     net (signed): main address the record was written for
//    18   2     node (signed)
//    20   2     current_user_value
//    22  40     user_values[20]
//    62   2     dial_blanking: not 0, the dialer sends blanks for the number
//    64   8     reserved
//    72 196     letter_codes: NUL-ended items, then NUL bytes
//   268   2     CRC-16 (XMODEM) of bytes 0..267
#pragma once

#include <array>
#include <cstdint>

namespace otty {

constexpr int kSystemStateSize = 268;
constexpr int kSystemStateFileSize = kSystemStateSize + 2;
constexpr uint16_t kSystemStateVersion = 4;

// The leader's built-in telephone number, 1-555-555-0100: the 555-01xx
// block is set aside for fictional use.
constexpr uint16_t kLeaderAreaCode = 555;
constexpr uint16_t kLeaderExchange = 555;
constexpr uint16_t kLeaderLine = 100;

struct SystemState {
  uint16_t version = 0;
  uint16_t reserved_2 = 0;
  uint16_t reserved_4 = 0;
  int16_t leader_net = 0;
  int16_t leader_node = 0;
  uint16_t leader_phone[3] = {0, 0, 0};
  int16_t net = 0;
  int16_t node = 0;
  uint16_t current_user_value = 0;
  uint16_t user_values[20] = {};
  uint16_t dial_blanking = 0;
  uint8_t reserved_64[8] = {};
  uint8_t letter_codes[196] = {};
};

using SystemStateBytes = std::array<uint8_t, kSystemStateSize>;

extern SystemState system_state;
// True once load_system_state has filled system_state (read or initialised);
// only then does save_system_state write SYSTEM.ORV.
extern bool state_loaded;

SystemStateBytes pack_system_state(const SystemState& state);
SystemState unpack_system_state(const SystemStateBytes& bytes);
// A fresh record for the main address net/node.
SystemState initial_system_state(int16_t net, int16_t node);
// CRC-16 of the packed record, as stored after it.
uint16_t system_state_crc(const SystemStateBytes& bytes);

// Reads and checks SYSTEM.ORV from the current directory; a file that does
// not pass is replaced in memory by a fresh record. Sets state_loaded.
void load_system_state();
// If the state was loaded, writes SYSTEM.ORV into the current directory.
// Failures are silent.
void save_system_state();

}  // namespace otty
