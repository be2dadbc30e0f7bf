/*
 * Turns a Packet into the bytes of a Kermit frame and finds such frames again in a byte stream.
 * encode_packet builds the span from LEN through the data, then wraps it in padding, MARK, check
 * and line end. PacketReader::feed gathers the same span plus the check in raw_, taking a detour
 * through kHeader for long packets, and finish tests it. Both directions share block_check and
 * type1_of, so a change there alters what is sent and what is accepted.
 */
#include "transfer/kermit/packet.h"

namespace otty::kermit {

namespace {

// Folds bits 6 and 7 of the sum into the low six: 200 gives (200 + 3) & 63 = 11, sent as '+'.
uint8_t type1_of(unsigned sum) { return static_cast<uint8_t>(tochar((sum + ((sum & 192) >> 6)) & 63)); }

unsigned sum_of(const uint8_t* bytes, size_t n) {
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += bytes[i];
  return sum;
}

}  // namespace

uint16_t kermit_crc(const uint8_t* bytes, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  return crc;
}

std::string block_check(int type, const uint8_t* bytes, size_t n) {
  if (type == 3) {
    const uint16_t crc = kermit_crc(bytes, n);
    // Sixteen bits split 4, 6 and 6, so each piece stays printable after tochar.
    return {tochar((crc >> 12) & 0x0F), tochar((crc >> 6) & 63), tochar(crc & 63)};
  }
  const unsigned sum = sum_of(bytes, n);
  if (type == 2) return {tochar((sum >> 6) & 63), tochar(sum & 63)};
  return std::string(1, static_cast<char>(type1_of(sum)));
}

std::string encode_packet(const Packet& packet, const Framing& framing) {
  const size_t check = static_cast<size_t>(check_length(framing.check_type));
  std::string body;  // LEN through the data
  // LEN counts SEQ, TYPE, data and check: with a one-character check, 91 data bytes still fit (91
  // + 1 + 2 = 94).
  if (packet.data.size() + check + 2 <= kMaxShortLength) {
    body += tochar(static_cast<int>(packet.data.size() + check + 2));
    body += tochar(packet.seq & 63);
    body += packet.type;
  } else {
    const size_t extended = packet.data.size() + check;
    body += tochar(0);
    body += tochar(packet.seq & 63);
    body += packet.type;
    // Two base-95 digits, counting only data and check: 1003 travels as 10 and 53. Above 9024 the
    // first digit would no longer be printable.
    body += tochar(static_cast<int>(extended / 95));
    body += tochar(static_cast<int>(extended % 95));
    body += static_cast<char>(type1_of(sum_of(reinterpret_cast<const uint8_t*>(body.data()), 5)));
  }
  body += packet.data;
  std::string out(static_cast<size_t>(framing.pad_count), static_cast<char>(framing.pad_char));
  out += static_cast<char>(kMark);
  out += body;
  out += block_check(framing.check_type, reinterpret_cast<const uint8_t*>(body.data()),
                     body.size());
  out += static_cast<char>(framing.eol);
  return out;
}

PacketReader::Result PacketReader::feed(uint8_t c, int check_type, Packet* out) {
  if (c == kMark) {
    state_ = kLen;
    raw_.clear();
    return kMore;
  }
  switch (state_) {
    case kIdle:
      // Padding, line ends and noise between packets are dropped here.
      return kMore;
    case kLen: {
      // Negative for a control character (CR gives -19), which the test below rejects too.
      const int len = unchar(c);
      raw_.assign(1, static_cast<char>(c));
      if (len == 0) {
        state_ = kHeader;  // SEQ TYPE LENX1 LENX2 HCHECK follow
        return kMore;
      }
      // Past 94 is more than the protocol allows, but a sender that fills
      // a packet to the brim may overrun it by a prefixed character or two
      // (seen: 95 and 96); the check still decides.
      if (len < 3) {
        state_ = kIdle;
        return kBad;
      }
      header_ = 3;
      want_ = 1 + static_cast<size_t>(len);
      state_ = kBody;
      return kMore;
    }
    case kHeader: {
      raw_ += static_cast<char>(c);
      if (raw_.size() < 6) return kMore;
      const auto* h = reinterpret_cast<const uint8_t*>(raw_.data());
      const int extended = unchar(h[3]) * 95 + unchar(h[4]);
      // Tested before the length is used: a damaged one could keep the reader waiting for bytes
      // that never come.
      if (h[5] != type1_of(sum_of(h, 5)) || extended < 1 || extended > kMaxLongLength + 3) {
        state_ = kIdle;
        return kBad;
      }
      header_ = 6;
      want_ = 6 + static_cast<size_t>(extended);
      state_ = kBody;
      return kMore;
    }
    case kBody:
      raw_ += static_cast<char>(c);
      if (raw_.size() < want_) return kMore;
      state_ = kIdle;
      return finish(check_type, out);
  }
  return kMore;
}

PacketReader::Result PacketReader::finish(int check_type, Packet* out) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(raw_.data());
  const char type = raw_[2];
  const bool early = type == 'S' || type == 'E';
  for (int tried : {check_type, 1}) {
    if (tried != check_type && (!early || check_type == 1)) break;
    const size_t check = static_cast<size_t>(check_length(tried));
    // Keeps the data length below from wrapping when a short packet cannot hold this check.
    if (want_ < header_ + check) continue;
    const size_t body = want_ - check;
    if (raw_.compare(body, check, block_check(tried, bytes, body)) != 0) continue;
    out->type = type;
    // The mask keeps the number within 0 to 63, so the receiver can index its per-sequence arrays
    // with it.
    out->seq = unchar(bytes[1]) & 63;
    out->data.assign(raw_, header_, body - header_);
    return kPacket;
  }
  return kBad;
}

}  // namespace otty::kermit
