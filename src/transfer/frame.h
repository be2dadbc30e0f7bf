// The frame every block travels in: SOH (or STX), the block number and its
// complement, the data and the check (CRC high byte first, or the one-byte
// sum), and reading a frame's bytes against a deadline.
//
// One transfer runs at a time per thread, so the check mode is per-thread
// state: a test can run a sender and a receiver in two threads of one
// process, each on its own platform().
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/crc.h"

namespace otty {

// Control bytes with a meaning on the line.
constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kStx = 0x02;  // first byte of a 1024-byte block
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kCan = 0x18;  // two in a row: the far end gives up
constexpr uint8_t kCrcRequest = 'C';
constexpr uint8_t kStreamRequest = 'G';  // YMODEM-G: blocks follow without replies
constexpr uint8_t kSub = 0x1A;

constexpr int kBlockData = 128;
constexpr int kLongBlockData = 1024;
constexpr int kCrcBlockSize = kBlockData + 5;       // SOH, number pair, data, CRC
constexpr int kChecksumBlockSize = kBlockData + 4;  // SOH, number pair, data, sum

// Sum of the bytes modulo 256.
uint8_t block_checksum(const uint8_t* bytes, size_t n);

// Check mode shared by the sender and the receiver of this thread.
constexpr int16_t kChecksumMode = 0;
constexpr int16_t kCrcMode = 1;
constexpr int16_t kUndecidedMode = 2;  // sender only: builds CRC blocks
extern thread_local int16_t crc_mode;

// Writes block n (low 8 bits on the line) with size data bytes (128 after
// SOH, or 1024 after STX) into out, checked by CRC unless mode is 0. Gives
// the frame's length (133 or 132 for 128 bytes).
int frame_block(uint8_t* out, const uint8_t* data, int64_t n, int16_t mode, int size = kBlockData);

// The next byte from the line, or -1 once the deadline (timer_set) passed.
int line_byte_before(uint32_t deadline);

// Tells a far YMODEM program that we give up, as it would tell us: what
// waits to go out is dropped, then CAN bytes, then backspaces that erase
// them from a screen.
void send_cancel();

}  // namespace otty
