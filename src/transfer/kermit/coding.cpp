/*
 * Converts between raw bytes and the text of a packet's data field, under prefixes the caller
 * passes in. Encoding measures a run, codes its byte as one unit and puts any repeat count in
 * front; decoding takes the prefixes off in that same order: repeat, 8th bit, control. Nothing is
 * kept between calls, and a unit is never split between packets, so each packet decodes by itself.
 */
#include "transfer/kermit/coding.h"

#include "transfer/kermit/packet.h"

namespace otty::kermit {

namespace {

// The count travels as one printable character, and 94 + 32 = 126 is the last of these.
constexpr size_t kMaxRun = 94;

bool is_control(uint8_t low7) { return low7 < 32 || low7 == 127; }

// One byte, without its repeat count.
void encode_one(const Prefixes& p, uint8_t c, std::string* out) {
  // The 8th bit comes off first, so the control test below sees the bare byte: with "&" and "#",
  // 0x81 becomes "&#A".
  if (p.eighth_bit != 0 && (c & 0x80) != 0) {
    out->push_back(static_cast<char>(p.eighth_bit));
    c &= 0x7F;
  }
  const uint8_t low7 = c & 0x7F;
  if (is_control(low7)) {
    // The test for low7 < 32 also keeps the shift inside the 32-bit mask.
    if (low7 < 32 && (p.bare_controls >> low7 & 1) != 0) {
      out->push_back(static_cast<char>(c));
      return;
    }
    out->push_back(static_cast<char>(p.control));
    out->push_back(static_cast<char>(ctl(c)));
    return;
  }
  // Data that looks like an active prefix is quoted with the control prefix, or the decoder would
  // act on it.
  if (low7 == p.control || (p.eighth_bit != 0 && low7 == p.eighth_bit) ||
      (p.repeat != 0 && low7 == p.repeat)) {
    out->push_back(static_cast<char>(p.control));
  }
  out->push_back(static_cast<char>(c));
}

}  // namespace

size_t encode_data(const Prefixes& p, const uint8_t* bytes, size_t n, size_t capacity,
                   std::string* out) {
  size_t taken = 0;
  std::string unit;
  while (taken < n) {
    size_t run = 1;
    if (p.repeat != 0) {
      while (taken + run < n && run < kMaxRun && bytes[taken + run] == bytes[taken]) ++run;
    }
    unit.clear();
    encode_one(p, bytes[taken], &unit);
    // A repeat costs two characters: worth it from three bytes on, or from
    // two of a byte that takes two itself.
    const bool repeat = run >= 3 || (run == 2 && unit.size() >= 2);
    if (repeat) {
      // The count goes in first and the prefix then before it: five "A" become "~%A".
      unit.insert(0, 1, tochar(static_cast<int>(run)));
      unit.insert(0, 1, static_cast<char>(p.repeat));
    } else {
      run = 1;
    }
    // A unit that does not fit is left whole for the next packet; the caller goes on from the
    // returned count.
    if (out->size() + unit.size() > capacity) break;
    *out += unit;
    taken += run;
  }
  return taken;
}

bool decode_data(const Prefixes& p, const std::string& text, std::string* out) {
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    auto next = [&](uint8_t* c) {
      if (i >= n) return false;
      *c = static_cast<uint8_t>(text[i++]);
      return true;
    };
    uint8_t c = 0;
    next(&c);
    int run = 1;
    if (p.repeat != 0 && c == p.repeat) {
      uint8_t count = 0;
      if (!next(&count) || !next(&c)) return false;
      run = unchar(count);
      // A count below a blank would turn into a huge size in append; as 0 it adds nothing.
      if (run < 0) run = 0;
    }
    uint8_t high = 0;
    if (p.eighth_bit != 0 && c == p.eighth_bit) {
      high = 0x80;
      if (!next(&c)) return false;
    }
    if (c == p.control) {
      if (!next(&c)) return false;
      const uint8_t low7 = c & 0x7F;
      // Only 63 to 95 stand for controls, so "#A" is byte 1 while "##" stays "#".
      if ((low7 >= 64 && low7 <= 95) || low7 == 63) c = ctl(c);
    }
    c |= high;
    out->append(static_cast<size_t>(run), static_cast<char>(c));
  }
  return true;
}

}  // namespace otty::kermit
