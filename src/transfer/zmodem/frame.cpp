/*
 * Turns ZMODEM headers and data subpackets into line bytes and back. The encoder gathers escaped
 * bytes in one buffer until take hands them over, and remembers the last byte sent, because the
 * escaping of a CR depends on it. The reader borrows runs of bytes from its source, hunts for a
 * header, undoes the escaping and verifies the check, giving a header type or an end byte, or a
 * negative code on failure. The check width that read_header reports is the one to pass to
 * read_subpacket for the data that follow.
 */
#include "transfer/zmodem/frame.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/crc.h"

namespace otty {

namespace {

constexpr uint8_t kCan = 0x18;
constexpr uint8_t kXon = 0x11;
constexpr uint32_t kDayHundredths = 8'640'000;
constexpr int kCansToCancel = 5;
// Flow-control bytes one escaped byte may be preceded by.
constexpr int kSkipLimit = 1024;
// The shortest time bound of a header hunt: a slow line's header must fit.
constexpr int kHuntTenths = 100;

// A subpacket's CRC-16 covers its data and then its end byte.
uint16_t crc16_with_end(const uint8_t* data, size_t n, uint8_t end) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) crc = crc_update(crc, data[i]);
  return crc_finish(crc_update(crc, end));
}

// Eight tables, so that the check takes eight bytes a step: table k gives
// a byte's effect k bytes further on.
using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Crc32Tables make_crc32_tables() {
  Crc32Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    t[0][i] = crc;
  }
  // Each table carries the one before it through one more zero byte. A CRC is linear, so the
  // effects of eight bytes can be looked up apart and joined by XOR.
  for (size_t k = 1; k < 8; ++k) {
    for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}

constexpr Crc32Tables kCrc32 = make_crc32_tables();

uint32_t little_endian32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint64_t load64(const uint8_t* p) {
  uint64_t word;
  // Copying allows any alignment. The word keeps the machine's own byte order, which is why
  // first_marked has to ask for it.
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The bytes of a word that need the reader's attention, found in all eight
// at once (the top bit of each such byte set): ZDLE, XON and XOFF (either
// top bit), and with ignore_ctl every control character.
uint64_t special_bytes(uint64_t word, bool ignore_ctl) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kLow7 = 0x7F * kOnes;
  // Adding 0x7F to the low seven bits sets the top bit unless they are all zero, and cannot carry
  // into the next byte (0x7F + 0x7F = 0xFE). So 0x00 ends as 0x80, while 0x01 and 0x80 both end as
  // 0.
  const auto zero_bytes = [](uint64_t v) { return ~(((v & kLow7) + kLow7) | v | kLow7); };
  // ZDLE, XON and XOFF are control characters too, so this one test covers them.
  if (ignore_ctl) return zero_bytes(word & (0x60 * kOnes));
  // Clearing bits 0x80 and 0x02 turns 0x11, 0x13, 0x91 and 0x93 all into 0x11, so one comparison
  // finds the four. ZDLE is compared whole: 0x98 is plain data.
  return zero_bytes(word ^ (0x18 * kOnes)) | zero_bytes((word & ~(0x82 * kOnes)) ^ (0x11 * kOnes));
}

// Where in memory order the first marked byte of a loaded word lies.
size_t first_marked(uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    // A mark in byte k is bit 8k + 7, and the division by 8 brings it back to k.
    return static_cast<size_t>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<size_t>(std::countl_zero(marks)) / 8;
  }
}

bool is_flow_control(int c) { return c == 0x11 || c == 0x13 || c == 0x91 || c == 0x93; }

bool is_frame_end(int c) { return c == kZCrcE || c == kZCrcG || c == kZCrcQ || c == kZCrcW; }

int hex_value(int c) {
  // Digits count with or without the top bit, as a line with parity may set it.
  c &= 0x7F;
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void put_hex(std::string& out, uint8_t byte) {
  static const char kDigits[] = "0123456789abcdef";  // upper case upsets XMODEM peers
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

void header_bytes(const ZmHeader& h, uint8_t out[5]) {
  out[0] = static_cast<uint8_t>(h.type);
  for (int i = 0; i < 4; ++i) out[1 + i] = h.p[i];
}

// A CRC-32 travels low byte first.
bool crc32_matches(const uint8_t check[4], uint32_t crc) {
  for (int i = 0; i < 4; ++i) {
    if (check[i] != static_cast<uint8_t>(crc >> (8 * i))) return false;
  }
  return true;
}

}  // namespace

uint32_t ZmHeader::position() const {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

ZmHeader ZmHeader::at(int type, uint32_t position) {
  ZmHeader h;
  h.type = type;
  for (int i = 0; i < 4; ++i) h.p[i] = static_cast<uint8_t>(position >> (8 * i));
  return h;
}

// Flags lie in the opposite order to a position's bytes: f0 goes into p[3], the last of the four
// on the line.
ZmHeader ZmHeader::flags(int type, uint8_t f0, uint8_t f1, uint8_t f2, uint8_t f3) {
  ZmHeader h;
  h.type = type;
  h.p[3] = f0;
  h.p[2] = f1;
  h.p[1] = f2;
  h.p[0] = f3;
  return h;
}

// Takes and gives the bare register, so calls can be chained over pieces of data. The caller
// starts with 0xFFFFFFFF and inverts the final result.
uint32_t zm_crc32_update(uint32_t crc, const uint8_t* bytes, size_t n) {
  for (; n >= 8; n -= 8, bytes += 8) {
    // The old register reaches only into the first four bytes. The first byte has seven more
    // behind it in this step and so uses table 7; the eighth uses table 0.
    const uint32_t low = crc ^ little_endian32(bytes);
    const uint32_t high = little_endian32(bytes + 4);
    crc = kCrc32[7][low & 0xFF] ^ kCrc32[6][(low >> 8) & 0xFF] ^ kCrc32[5][(low >> 16) & 0xFF] ^
          kCrc32[4][low >> 24] ^ kCrc32[3][high & 0xFF] ^ kCrc32[2][(high >> 8) & 0xFF] ^
          kCrc32[1][(high >> 16) & 0xFF] ^ kCrc32[0][high >> 24];
  }
  for (; n > 0; --n, ++bytes) crc = kCrc32[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
  return crc;
}

// --- Encoder ------------------------------------------------------------------

void ZmEncoder::set_escaping(bool escape_ctl, bool escape_ff) {
  for (int c = 0; c < 256; ++c) {
    bool always = c == kZDle || c == 0x10 || c == 0x90 || is_flow_control(c);
    escape_[c] = always || (escape_ctl && (c & 0x60) == 0) || (escape_ff && c == 0xFF);
    // CR is watched without always being escaped: it must leave the fast path of escaped_run so
    // that escaped can look at the byte before it.
    watch_[c] = escape_[c] || (c & 0x7F) == '\r';
  }
  ready_ = true;
}

void ZmEncoder::escaped(uint8_t c) {
  // An encoder that was never told what to escape gets the smallest set on first use.
  if (!ready_) set_escaping(false, false);
  // CR after "@" would read as a command to some packet networks.
  bool at_cr = (c & 0x7F) == '\r' && (last_ & 0x7F) == '@';
  if (escape_[c] || at_cr) {
    out_ += static_cast<char>(kZDle);
    if (c == 0x7F) {
      c = kZRub0;
    } else if (c == 0xFF) {
      // XOR with 0x40 would make 0xBF of 0xFF, which read_escaped refuses, so this byte has a code
      // of its own. ZDLE itself goes as ZDLE and 0x58.
      c = kZRub1;
    } else {
      c ^= 0x40;
    }
  }
  out_ += static_cast<char>(c);
  // The byte as it went on the line, after any change above, since that is what a network sees
  // before a CR.
  last_ = c;
}

// Runs that need no escaping are copied whole.
void ZmEncoder::escaped_run(const uint8_t* data, size_t n) {
  if (!ready_) set_escaping(false, false);
  const uint8_t* const end = data + n;
  while (data != end) {
    const uint8_t* plain = data;
    while (plain != end && !watch_[*plain]) ++plain;
    if (plain != data) {
      out_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(plain - data));
      // Keeps the rule for CR working across the copied run: its last byte may be the "@" before a
      // CR, in this call or the next.
      last_ = plain[-1];
      data = plain;
    }
    // The watched byte goes through escaped one at a time, so each round uses up at least one
    // byte.
    if (data != end) escaped(*data++);
  }
}

void ZmEncoder::hex_header(const ZmHeader& h) {
  uint8_t bytes[5];
  header_bytes(h, bytes);
  out_ += "**";
  out_ += static_cast<char>(kZDle);
  out_ += static_cast<char>(kZHex);
  // Hex digits need no escaping, so the header is written straight into the buffer. Its check is
  // the CRC-16, high byte first, whatever the binary frames use.
  for (uint8_t b : bytes) put_hex(out_, b);
  uint16_t crc = crc_of(bytes, 5);
  put_hex(out_, static_cast<uint8_t>(crc >> 8));
  put_hex(out_, static_cast<uint8_t>(crc));
  out_ += '\r';
  out_ += static_cast<char>(0x8A);
  // XON frees a sender stopped by a noise XOFF; not after ZACK (it would
  // disturb flow control while streaming) nor ZFIN (the session ends).
  if (h.type != kZAck && h.type != kZFin) out_ += static_cast<char>(kXon);
  last_ = 0;
}

void ZmEncoder::binary_header(const ZmHeader& h, bool crc32) {
  uint8_t bytes[5];
  header_bytes(h, bytes);
  out_ += static_cast<char>(kZPad);
  out_ += static_cast<char>(kZDle);
  out_ += static_cast<char>(crc32 ? kZBin32 : kZBin);
  last_ = 0;
  escaped_run(bytes, 5);
  if (crc32) {
    uint32_t crc = zm_crc32(bytes, 5);
    // Check bytes can take any value and are escaped like data. The two checks differ in order:
    // CRC-32 goes low byte first, CRC-16 high byte first.
    for (int i = 0; i < 4; ++i) escaped(static_cast<uint8_t>(crc >> (8 * i)));
  } else {
    uint16_t crc = crc_of(bytes, 5);
    escaped(static_cast<uint8_t>(crc >> 8));
    escaped(static_cast<uint8_t>(crc));
  }
}

void ZmEncoder::subpacket(const uint8_t* data, size_t n, uint8_t end, bool crc32) {
  escaped_run(data, n);
  // The end byte follows its ZDLE unchanged, which is how the reader tells it from an escaped data
  // byte.
  out_ += static_cast<char>(kZDle);
  out_ += static_cast<char>(end);
  last_ = end;
  if (crc32) {
    // The check takes in the data before escaping and the end byte, but not the ZDLE between them.
    uint32_t crc = ~zm_crc32_update(zm_crc32_update(0xFFFFFFFFu, data, n), &end, 1);
    for (int i = 0; i < 4; ++i) escaped(static_cast<uint8_t>(crc >> (8 * i)));
  } else {
    uint16_t crc = crc16_with_end(data, n, end);
    escaped(static_cast<uint8_t>(crc >> 8));
    escaped(static_cast<uint8_t>(crc));
  }
}

void ZmEncoder::raw(const char* text) { out_ += text; }

void ZmEncoder::cancel() {
  // The reader takes five CANs in a row as a cancel, so eight still do when a few are lost.
  out_.append(8, static_cast<char>(kCan));
  out_.append(8, '\b');
}

std::string ZmEncoder::take() {
  std::string out;
  // The swap empties the buffer but leaves last_ alone, so output taken in pieces is escaped as if
  // it were one stream.
  out.swap(out_);
  return out;
}

// --- Reader -------------------------------------------------------------------

size_t ZmSource::peek(const uint8_t** run, int timeout_tenths) {
  const int c = get(timeout_tenths);
  if (c < 0) return 0;
  // The byte is kept in the source because the pointer given out must outlive this call.
  lent_ = static_cast<uint8_t>(c);
  *run = &lent_;
  return 1;
}

ZmReader::ZmReader(ZmSource* source) : source_(source) { set_ignore_ctl(false); }

void ZmReader::set_ignore_ctl(bool on) {
  ignore_ctl_ = on;
  for (int c = 0; c < 256; ++c)
    special_[c] = c == kZDle || is_flow_control(c) || (on && (c & 0x60) == 0);
}

void ZmReader::release() {
  // Tells the source how much of the lent run was used, so that the bytes not yet read stay with
  // it. Afterwards the run is empty and the next read borrows again.
  if (run_ != nullptr) source_->take(static_cast<size_t>(at_ - run_));
  run_ = at_ = end_ = nullptr;
}

int ZmReader::get_slow(int timeout_tenths) {
  // A byte put back comes before the rest of the run, and does not touch the run's pointers.
  if (pushed_ >= 0) {
    int c = pushed_;
    pushed_ = -1;
    return c;
  }
  // The used bytes must be given up before the source is asked again. If nothing comes, the reader
  // is left with an empty run.
  release();
  const uint8_t* run = nullptr;
  const size_t n = source_->peek(&run, timeout_tenths);
  if (n == 0) return -1;
  run_ = run;
  at_ = run;
  end_ = run + n;
  return *at_++;
}

// Copies bytes that stand for themselves, up to the next special one, the end of the run or the
// room given. It never waits; 0 means that read_escaped must take the next byte.
size_t ZmReader::copy_plain(uint8_t* out, size_t room) {
  // The byte put back is due first; copying from the run now would overtake it.
  if (pushed_ >= 0) return 0;
  const uint8_t* const from = at_;
  const uint8_t* const stop = at_ + std::min(room, static_cast<size_t>(end_ - at_));
  const uint8_t* p = from;
  for (; stop - p >= 8; p += 8) {
    const uint64_t marks = special_bytes(load64(p), ignore_ctl_);
    if (marks != 0) {
      p += first_marked(marks);
      break;
    }
  }
  // Handles the last few bytes of the run. After a mark was found close to the end this loop stops
  // at once, since special_ marks the same bytes.
  if (stop - p < 8) {
    while (p != stop && !special_[*p]) ++p;
  }
  const auto n = static_cast<size_t>(p - from);
  if (n > 0) std::memcpy(out, from, n);
  at_ = p;
  return n;
}

// Gives a data byte (0 to 0xFF), an end byte with kZmGotEnd added, or a negative code.
int ZmReader::read_escaped(int timeout_tenths) {
  // Flow-control bytes are passed over, but a far end that sends nothing
  // else must not keep us here: past a bound they fail the frame.
  int skipped = 0;
  for (;;) {
    int c = get_raw(timeout_tenths);
    if (c < 0) return kZmTimeout;
    if (c == kZDle) break;
    if (is_flow_control(c) || (ignore_ctl_ && (c & 0x60) == 0)) {
      if (++skipped > kSkipLimit) return kZmError;
      continue;
    }
    return c;
  }
  // ZDLE and CAN are the same byte, so the one just read is already the first of the five that
  // cancel.
  int cans = 1;
  for (;;) {
    int c = get_raw(timeout_tenths);
    if (c < 0) return kZmTimeout;
    if (c == kCan) {
      if (++cans >= kCansToCancel) return kZmCancel;
      continue;
    }
    // Two to four CANs followed by something else are neither an escape nor a cancel.
    if (cans > 1) return kZmError;
    if (is_flow_control(c) || (ignore_ctl_ && (c & 0x60) == 0)) {
      if (++skipped > kSkipLimit) return kZmError;
      continue;
    }
    if (is_frame_end(c)) return kZmGotEnd | c;
    if (c == kZRub0) return 0x7F;
    if (c == kZRub1) return 0xFF;
    // Undoes the encoder's XOR: 0x58 gives 0x18 back. Only 0x40 to 0x5F and 0xC0 to 0xDF can come
    // from it; other bytes after ZDLE mean damage.
    if ((c & 0x60) == 0x40) return c ^ 0x40;
    return kZmError;
  }
}

int ZmReader::read_hex_byte(int timeout_tenths) {
  int high = get_raw(timeout_tenths);
  if (high < 0) return kZmTimeout;
  int low = get_raw(timeout_tenths);
  if (low < 0) return kZmTimeout;
  int h = hex_value(high);
  int l = hex_value(low);
  return h < 0 || l < 0 ? kZmError : h << 4 | l;
}

int ZmReader::read_hex_header(ZmHeader* h, int timeout_tenths) {
  uint8_t bytes[7];
  for (uint8_t& b : bytes) {
    int c = read_hex_byte(timeout_tenths);
    if (c < 0) return c;
    b = static_cast<uint8_t>(c);
  }
  if (crc_of(bytes, 5) != (bytes[5] << 8 | bytes[6])) return kZmError;
  // CR LF (either may carry the top bit) belong to the header; anything
  // else is left for the next read.
  int c = get_raw(1);
  // The header has already passed its check, so a missing line end costs a tenth of a second at
  // most and does not fail it. A time-out's -1 masks to 0x7F and is not mistaken for CR.
  if ((c & 0x7F) == '\r') c = get_raw(1);
  if (c >= 0 && (c & 0x7F) != '\n') unget(c);
  h->type = bytes[0];
  for (int i = 0; i < 4; ++i) h->p[i] = bytes[1 + i];
  return h->type;
}

int ZmReader::read_escaped_bytes(uint8_t* out, int n, int timeout_tenths) {
  for (int i = 0; i < n; ++i) {
    int c = read_escaped(timeout_tenths);
    if (c < 0) return c;
    // The number of bytes is fixed here, so an end byte in their midst means that the frame is
    // broken.
    if (c > 0xFF) return kZmError;
    out[i] = static_cast<uint8_t>(c);
  }
  return 0;
}

int ZmReader::read_binary_header(ZmHeader* h, bool crc32, int timeout_tenths) {
  uint8_t bytes[9];
  // Five header bytes, then four or two of check. The caller's header is filled in only after the
  // check has passed.
  if (int error = read_escaped_bytes(bytes, crc32 ? 9 : 7, timeout_tenths)) return error;
  if (crc32) {
    if (!crc32_matches(bytes + 5, zm_crc32(bytes, 5))) return kZmError;
  } else if (crc_of(bytes, 5) != (bytes[5] << 8 | bytes[6])) {
    return kZmError;
  }
  h->type = bytes[0];
  for (int i = 0; i < 4; ++i) h->p[i] = bytes[1 + i];
  return h->type;
}

// The hunt is bounded in bytes (padding counts too) and in time: a far end
// that trickles padding or garbage gets the time-out a silent one gets.
int ZmReader::read_header(ZmHeader* h, int timeout_tenths, bool* crc32) {
  int garbage = 0;
  int cans = 0;
  const uint32_t started = source_->now_hundredths();
  const auto too_long = [&] {
    const uint32_t now = source_->now_hundredths();
    // The clock starts again at midnight: from 8,639,900 to 100 this gives 200 hundredths, two
    // seconds. A timeout of 50 tenths is raised to 100, so that hunt may last 1000 hundredths.
    const uint32_t spent = (now + kDayHundredths - started) % kDayHundredths;
    return spent > static_cast<uint32_t>(std::max(timeout_tenths, kHuntTenths)) * 10;
  };
  for (;;) {
    int c = get_raw(timeout_tenths);
    if (c < 0 || too_long()) return kZmTimeout;
    if (c == kCan) {
      if (++cans >= kCansToCancel) return kZmCancel;
      continue;
    }
    // The CANs must come in a row; any other byte starts the count anew.
    cans = 0;
    if ((c & 0x7F) != kZPad) {
      if (++garbage > kZmGarbageLimit) return kZmGarbage;
      continue;
    }
    do {
      if (++garbage > kZmGarbageLimit) return kZmGarbage;
      c = get_raw(timeout_tenths);
      if (too_long()) return kZmTimeout;
    } while (c >= 0 && (c & 0x7F) == kZPad);
    if (c < 0) return kZmTimeout;
    if (c != kZDle) {
      // Put back so that the outer loop judges it and counts it as garbage.
      unget(c);
      continue;
    }
    c = get_raw(timeout_tenths);
    if (c < 0) return kZmTimeout;
    if (c == kCan) {
      // The ZDLE before it counts as a CAN too, so three more make the five.
      cans = 2;
      continue;
    }
    int result;
    switch (c & 0x7F) {
      case kZBin:
        result = read_binary_header(h, false, timeout_tenths);
        // Set even when the header failed its check, so the value means something only together
        // with a valid type.
        if (crc32 != nullptr) *crc32 = false;
        break;
      case kZBin32:
        result = read_binary_header(h, true, timeout_tenths);
        if (crc32 != nullptr) *crc32 = true;
        break;
      case kZHex:
        result = read_hex_header(h, timeout_tenths);
        if (crc32 != nullptr) *crc32 = false;
        break;
      default:
        // The byte after ZDLE names no known format, but it may be the padding of the next header,
        // so the hunt looks at it again.
        unget(c);
        continue;
    }
    return result;
  }
}

// Alternates between copying plain runs whole and reading one byte that may be special or may have
// to be waited for. On failure *n still counts the bytes stored so far, which no check has
// confirmed.
int ZmReader::read_subpacket(uint8_t* buffer, size_t max, size_t* n, bool crc32,
                             int timeout_tenths) {
  *n = 0;
  int end;
  for (;;) {
    *n += copy_plain(buffer + *n, max - *n);
    int c = read_escaped(timeout_tenths);
    if (c < 0) return c;
    if (c & kZmGotEnd) {
      end = c & 0xFF;
      break;
    }
    // Tested after the end byte, so data that fill the buffer exactly are still accepted; one byte
    // more is an error.
    if (*n >= max) return kZmError;
    buffer[(*n)++] = static_cast<uint8_t>(c);
  }
  const uint8_t end_byte = static_cast<uint8_t>(end);
  uint8_t check[4];
  if (int error = read_escaped_bytes(check, crc32 ? 4 : 2, timeout_tenths)) return error;
  if (crc32) {
    uint32_t crc = ~zm_crc32_update(zm_crc32_update(0xFFFFFFFFu, buffer, *n), &end_byte, 1);
    if (!crc32_matches(check, crc)) return kZmError;
  } else {
    uint16_t crc = crc16_with_end(buffer, *n, end_byte);
    if ((check[0] << 8 | check[1]) != crc) return kZmError;
  }
  // The end byte tells the caller whether more data follow and whether the sender expects an
  // answer.
  return end;
}

}  // namespace otty
