// The CRC-16 of the block protocol and of SYSTEM.ORV (polynomial 0x1021,
// MSB first, start 0, augmented by two zero bytes: the XMODEM CRC).
#pragma once

#include <cstddef>
#include <cstdint>

namespace otty {

// One step of the augmented CRC-16.
uint16_t crc_update(uint16_t crc, int byte);
// Feeds the two zero bytes that finish an augmented CRC.
uint16_t crc_finish(uint16_t crc);
// The finished CRC of a run of bytes: start 0, crc_update each, crc_finish.
uint16_t crc_of(const uint8_t* bytes, size_t n);

}  // namespace otty
