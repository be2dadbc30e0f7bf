#include "base/crc.h"

namespace otty {

uint16_t crc_update(uint16_t crc, int byte) {
  // The register and the byte side by side in 24 bits; the polynomial is
  // applied as bits leave the top, so the byte is "augmented" into it.
  uint32_t work = (uint32_t{crc} << 8) | (static_cast<uint32_t>(byte) & 0xFFu);
  for (int i = 0; i < 8; ++i) {
    work <<= 1;
    if (work & 0x1000000u) work ^= 0x1102100u;
  }
  return static_cast<uint16_t>(work >> 8);
}

uint16_t crc_finish(uint16_t crc) { return crc_update(crc_update(crc, 0), 0); }

uint16_t crc_of(const uint8_t* bytes, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) crc = crc_update(crc, bytes[i]);
  return crc_finish(crc);
}

}  // namespace otty
