// Kermit packets on the wire: MARK LEN SEQ TYPE [LENX1 LENX2 HCHECK] DATA
// CHECK EOL. Every field but MARK is printable (a number n travels as
// n + 32), so a packet survives lines that pass only text.
//
//   block_check        the 1, 2 or 3 check characters of a packet
//   encode_packet      a whole packet, padding and line end included
//   PacketReader       finds packets in a byte stream, one byte at a time
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace otty::kermit {

constexpr uint8_t kMark = 0x01;
constexpr int kMaxSeq = 64;
constexpr int kMaxShortLength = 94;  // LEN field, short packets
constexpr int kMaxLongLength = 9024;

constexpr char tochar(int n) { return static_cast<char>(n + 32); }
constexpr int unchar(uint8_t c) { return c - 32; }
constexpr uint8_t ctl(uint8_t c) { return c ^ 64; }

struct Packet {
  char type = 0;
  int seq = 0;
  std::string data;  // as it travels, still prefixed
};

// The 16-bit CRC of block check 3 (CCITT, reflected, start 0).
uint16_t kermit_crc(const uint8_t* bytes, size_t n);
// Check characters of type 1, 2 or 3 over bytes.
std::string block_check(int type, const uint8_t* bytes, size_t n);
inline int check_length(int type) { return type == 2 ? 2 : type == 3 ? 3 : 1; }

struct Framing {
  int check_type = 1;
  uint8_t eol = '\r';
  int pad_count = 0;
  uint8_t pad_char = 0;
};

// A long packet when the data and check do not fit a short one.
std::string encode_packet(const Packet& packet, const Framing& framing);

class PacketReader {
 public:
  enum Result { kMore, kPacket, kBad };
  // Takes one byte; kPacket with *out filled when a packet ends with a good
  // check of type check_type (or of type 1 for S and E, which may travel
  // with it whatever was agreed), kBad on a damaged
  // one. A MARK anywhere starts over: what came before it was noise.
  Result feed(uint8_t c, int check_type, Packet* out);
  void reset() { state_ = kIdle; }
  bool in_packet() const { return state_ != kIdle; }

 private:
  enum State { kIdle, kLen, kHeader, kBody };
  Result finish(int check_type, Packet* out);
  State state_ = kIdle;
  std::string raw_;  // LEN onwards
  size_t header_ = 0;  // bytes of raw_ before the data
  size_t want_ = 0;    // total bytes of raw_ when complete
};

}  // namespace otty::kermit
