/*
 * Pins the byte layout of transfer blocks and of the info block that describes a file. A framed
 * block is SOH, number, complement, 128 data bytes from offset 3, then the check from offset 131.
 * The info block is packed into such a data area and unpacked again, so both directions must agree
 * on offsets and widths.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "transfer/frame.h"
#include "transfer/info_block.h"

namespace otty {
namespace {

// 298 is 0x12A, so 0x2A is sent with its complement 0xD5; 256 wraps to 0.
TEST(Frame, NumberPairCarriesTheLowEightBits) {
  struct Case {
    int64_t n;
    uint8_t low, complement;
  } cases[] = {{0, 0x00, 0xFF},   {1, 0x01, 0xFE},   {255, 0xFF, 0x00},
               {256, 0x00, 0xFF}, {298, 0x2A, 0xD5}, {70000, 0x70, 0x8F}};
  uint8_t data[kBlockData] = {};
  uint8_t out[kCrcBlockSize];
  for (const Case& c : cases) {
    ASSERT_EQ(frame_block(out, data, c.n, kCrcMode), kCrcBlockSize);
    EXPECT_EQ(out[0], kSoh);
    EXPECT_EQ(out[1], c.low) << c.n;
    EXPECT_EQ(out[2], c.complement) << c.n;
  }
}

TEST(Frame, CheckFollowsTheMode) {
  uint8_t data[kBlockData];
  for (int i = 0; i < kBlockData; ++i) data[i] = static_cast<uint8_t>(i * 7);
  uint8_t out[kCrcBlockSize];
  uint16_t crc = crc_of(data, kBlockData);
  // Undecided builds CRC blocks too.
  for (int16_t mode : {kCrcMode, kUndecidedMode}) {
    ASSERT_EQ(frame_block(out, data, 5, mode), kCrcBlockSize);
    EXPECT_EQ(0, std::memcmp(out + 3, data, kBlockData));
    // The CRC goes out high byte first, unlike the length in the info block.
    EXPECT_EQ(out[131], crc >> 8);
    EXPECT_EQ(out[132], crc & 0xFF);
  }
  ASSERT_EQ(frame_block(out, data, 5, kChecksumMode), kChecksumBlockSize);
  EXPECT_EQ(out[131], block_checksum(data, kBlockData));
}

TEST(InfoBlockFormat, ThreeHundredByteReadme) {
  InfoBlock info;
  info.file_length = 300;
  std::strcpy(info.file_name, "README.TXT");
  std::strcpy(info.sender_id, kSenderId);
  uint8_t out[kBlockData];
  pack_info_block(info, out);
  // 300 is 0x012C, stored low byte first. The whole block is compared and out starts
  // uninitialized, so packing must also zero the unset time and the padding.
  uint8_t expected[kBlockData] = {0x2C, 0x01, 0x00, 0x00};
  std::memcpy(expected + 8, "README.TXT", 10);
  std::memcpy(expected + 25, "Orv TTY", 7);
  EXPECT_EQ(0, std::memcmp(out, expected, kBlockData));

  InfoBlock back = unpack_info_block(out);
  EXPECT_EQ(back.file_length, 300u);
  EXPECT_EQ(back.file_time, 0u);
  EXPECT_STREQ(back.file_name, "README.TXT");
  EXPECT_STREQ(back.sender_id, "Orv TTY");
}

// With no NUL in the block, unpacking must stop at each field's width and add the terminator
// itself.
TEST(InfoBlockFormat, FieldsWithoutNulStopAtTheirWidth) {
  uint8_t data[kBlockData];
  std::memset(data, 'A', sizeof data);
  InfoBlock info = unpack_info_block(data);
  EXPECT_EQ(std::string(info.file_name), std::string(kFileNameField, 'A'));
  EXPECT_EQ(std::string(info.sender_id), std::string(kSenderIdField, 'A'));
  EXPECT_EQ(info.file_time, 0x41414141u);
}

TEST(InfoBlockFormat, LongNamesAreCutToLeaveTheNul) {
  InfoBlock info;
  std::strcpy(info.file_name, "ABCDEFGHIJKLMNOPQ");  // 17 characters
  uint8_t out[kBlockData];
  pack_info_block(info, out);
  // The name field covers offsets 8 to 24, so 16 characters fit and the 17th byte stays NUL.
  EXPECT_EQ(out[8 + 16], 0);
  EXPECT_STREQ(unpack_info_block(out).file_name, "ABCDEFGHIJKLMNOP");
}

}  // namespace
}  // namespace otty
