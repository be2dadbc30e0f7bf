// The frame every block travels in: SOH (or STX), the number pair, the data
// and the check (CRC high byte first, or the one-byte sum).
#include "transfer/frame.h"

#include <cstring>

#include "serial/clock.h"
#include "serial/keyboard.h"
#include "serial/serial.h"
#include "transfer/quiet.h"

namespace otty {

thread_local int16_t crc_mode = kCrcMode;

uint8_t block_checksum(const uint8_t* bytes, size_t n) {
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += bytes[i];
  return static_cast<uint8_t>(sum);
}

int frame_block(uint8_t* out, const uint8_t* data, int64_t n, int16_t mode, int size) {
  out[0] = size == kLongBlockData ? kStx : kSoh;
  out[1] = static_cast<uint8_t>(n & 0xFF);
  out[2] = static_cast<uint8_t>(out[1] ^ 0xFF);
  std::memcpy(out + 3, data, static_cast<size_t>(size));
  if (mode == kChecksumMode) {
    out[3 + size] = block_checksum(data, static_cast<size_t>(size));
    return size + 4;
  }
  uint16_t crc = crc_of(data, static_cast<size_t>(size));
  out[3 + size] = static_cast<uint8_t>(crc >> 8);
  out[4 + size] = static_cast<uint8_t>(crc & 0xFF);
  return size + 5;
}

void send_cancel() {
  com_purge_output();
  uint8_t bytes[16];
  std::memset(bytes, kCan, 8);
  std::memset(bytes + 8, '\b', 8);
  com_write(bytes, sizeof bytes);
  note_far_end_told();
}

int line_byte_before(uint32_t deadline) {
  for (;;) {
    int c = com_getc(0);
    if (c >= 0) return c;
    if (timer_expired(deadline) || escape_stops_line(true)) return -1;
    wait_until(deadline);
  }
}

}  // namespace otty
