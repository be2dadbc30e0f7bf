// Block 0: the file's length, time, name and the sending program.
#include "transfer/info_block.h"

#include <cstring>

#include "base/little_endian.h"
#include "transfer/frame.h"

namespace otty {

namespace {

constexpr int kLengthAt = 0;
constexpr int kTimeAt = 4;
constexpr int kNameAt = 8;
constexpr int kSenderAt = 25;

// Copies a text into its field, keeping the last byte for the NUL.
void put_text(uint8_t* field, int width, const char* text) {
  size_t n = strnlen(text, static_cast<size_t>(width - 1));
  std::memcpy(field, text, n);
}

// A peer may fill a field to its end without a NUL; never read beyond it.
void get_text(char* out, const uint8_t* field, int width) {
  size_t n = strnlen(reinterpret_cast<const char*>(field), static_cast<size_t>(width));
  std::memcpy(out, field, n);
  out[n] = '\0';
}

}  // namespace

const char* const kSenderId = "Orv TTY";

void pack_info_block(const InfoBlock& info, uint8_t out[kBlockData]) {
  std::memset(out, 0, kBlockData);
  put_le32(out + kLengthAt, info.file_length);
  put_le32(out + kTimeAt, info.file_time);
  put_text(out + kNameAt, kFileNameField, info.file_name);
  put_text(out + kSenderAt, kSenderIdField, info.sender_id);
}

InfoBlock unpack_info_block(const uint8_t data[kBlockData]) {
  InfoBlock info;
  info.file_length = get_le32(data + kLengthAt);
  info.file_time = get_le32(data + kTimeAt);
  get_text(info.file_name, data + kNameAt, kFileNameField);
  get_text(info.sender_id, data + kSenderAt, kSenderIdField);
  return info;
}

}  // namespace otty
