// Block 0, the information block: the file's length, time and name, and
// the program that sent it; 128 bytes, little-endian, unused bytes zero.
#pragma once

#include <cstdint>

#include "transfer/frame.h"

namespace otty {

// The largest file the 32-bit length of block 0 can announce.
constexpr uint64_t kMaxFileLength = 0xFFFFFFFFu;

constexpr int kFileNameField = 17;
constexpr int kSenderIdField = 103;
// Sender identification carried by every information block we send.
extern const char* const kSenderId;

struct InfoBlock {
  uint32_t file_length = 0;
  uint32_t file_time = 0;                   // 0: no time known
  char file_name[kFileNameField + 1] = {};  // always NUL-terminated here
  char sender_id[kSenderIdField + 1] = {};
};

// Names longer than their field are cut to leave room for the NUL.
void pack_info_block(const InfoBlock& info, uint8_t out[kBlockData]);
// Reads each text field only up to its width, NUL or not.
InfoBlock unpack_info_block(const uint8_t data[kBlockData]);

}  // namespace otty
