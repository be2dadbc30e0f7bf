// The check mode of the block protocol and its one-byte checksum.
#include "transfer/transfer.h"

namespace otty {

thread_local int16_t crc_mode = kCrcMode;

uint8_t block_checksum(const uint8_t* bytes, size_t n) {
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += bytes[i];
  return static_cast<uint8_t>(sum);
}

}  // namespace otty
