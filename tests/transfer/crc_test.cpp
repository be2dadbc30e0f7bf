/*
 * Checks crc_of and block_checksum against known values and a second, bitwise computation. The
 * fixed seed gives the same data on each run, so a mismatch can be reproduced.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "transfer/frame.h"

namespace otty {
namespace {

TEST(Crc, CheckValues) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc_of(digits, sizeof digits), 0x31C3);
  uint8_t zeros[kBlockData] = {};
  // Zero data leaves a zero register unchanged, so this pins the starting value at 0.
  EXPECT_EQ(crc_of(zeros, sizeof zeros), 0x0000);
  // Only the low 8 bits of the byte count.
  EXPECT_EQ(crc_update(0x1234, 0x141), crc_update(0x1234, 0x41));
}

TEST(Crc, EqualsTheTableFreeNonAugmentedForm) {
  // CRC-16/XMODEM computed the usual way, as a cross-check on random data.
  uint8_t data[kBlockData];
  uint32_t seed = 12345;
  for (auto& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  uint16_t crc = 0;
  for (uint8_t b : data) {
    // Each byte enters at the top, so bits are taken highest first.
    crc ^= static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
    }
  }
  EXPECT_EQ(crc_of(data, sizeof data), crc);
}

TEST(Checksum, SumsModulo256) {
  uint8_t data[kBlockData];
  std::memset(data, 0xFF, sizeof data);
  // 128 * 255 is 32640, or 0x7F80, which leaves 0x80.
  EXPECT_EQ(block_checksum(data, sizeof data), static_cast<uint8_t>(128 * 255));
}

}  // namespace
}  // namespace otty
