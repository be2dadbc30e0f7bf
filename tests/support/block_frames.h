// Blocks as a sender puts them on the line, for scripted peers in the tests
// and the fuzz targets: built by the program's own frame_block, so a peer
// differs from our sender only in what it chooses to send.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "transfer/frame.h"
#include "transfer/info_block.h"

namespace otty {

// Block n holding data, filled with SUB; size 1024 makes an STX block.
inline std::string frame_of(int64_t n, std::string_view data, int16_t mode = kCrcMode,
                            int size = kBlockData) {
  uint8_t block[kLongBlockData];
  std::memset(block, kSub, sizeof block);
  std::memcpy(block, data.data(), std::min(data.size(), static_cast<size_t>(size)));
  uint8_t out[kLongBlockData + 5];
  int length = frame_block(out, block, n, mode, size);
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(length));
}

// Block 0 announcing a file.
inline std::string info_frame(uint32_t length, const char* name, uint32_t time = 0,
                              int16_t mode = kCrcMode) {
  InfoBlock info;
  info.file_length = length;
  info.file_time = time;
  std::strncpy(info.file_name, name, kFileNameField);
  std::strcpy(info.sender_id, kSenderId);
  uint8_t data[kBlockData];
  pack_info_block(info, data);
  return frame_of(0, std::string_view(reinterpret_cast<char*>(data), kBlockData), mode);
}

// n bytes that repeat nowhere a block could line up with.
inline std::string pattern_bytes(size_t n, uint32_t seed = 7) {
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  return out;
}

}  // namespace otty
