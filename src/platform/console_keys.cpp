/*
 * Turns the bytes at the front of a buffer into one key, keeping no state between calls.
 * decode_key chooses by the first byte: Escape goes to the sequence decoders, a UTF-8 lead byte to
 * decode_utf8 if the caller asked for UTF-8, and other bytes stand for themselves. An unfinished
 * key gives used 0 while complete is false, and the caller tries again with the same bytes and
 * more behind them. With complete true at least one byte is taken, so the caller moves on.
 */
#include "platform/console_keys.h"

#include "base/ascii.h"
#include "platform/console_cp437.h"

namespace otty {

namespace {

// Long enough for a terminal's answer to a device-attributes query.
constexpr size_t kLongestSequence = 64;

// PC scan codes of the keys whose sequences we know; others give 0.
struct FinalKey {
  char final_byte;
  int scan;
};
constexpr FinalKey kFinalKeys[] = {
    {'A', 0x48}, {'B', 0x50}, {'C', 0x4D}, {'D', 0x4B}, {'H', 0x47}, {'F', 0x4F},
    {'P', 0x3B}, {'Q', 0x3C}, {'R', 0x3D}, {'S', 0x3E}, {'E', 0x4C},
};

struct TildeKey {
  int number;
  int scan;
};
constexpr TildeKey kTildeKeys[] = {
    {1, 0x47},  {2, 0x52},  {3, 0x53},  {4, 0x4F},  {5, 0x49},  {6, 0x51},  {7, 0x47},
    {8, 0x4F},  {11, 0x3B}, {12, 0x3C}, {13, 0x3D}, {14, 0x3E}, {15, 0x3F}, {17, 0x40},
    {18, 0x41}, {19, 0x42}, {20, 0x43}, {21, 0x44}, {23, 0x85}, {24, 0x86},
};

// The scan code sits above a zero character byte: 'A' gives 0x48 << 8 = 0x4800. An unknown key
// gives 0, not the -1 that means no key.
int function_key(char final_byte, int number) {
  if (final_byte == '~') {
    for (const TildeKey& k : kTildeKeys) {
      if (k.number == number) return k.scan << 8;
    }
    return 0;
  }
  for (const FinalKey& k : kFinalKeys) {
    if (k.final_byte == final_byte) return k.scan << 8;
  }
  return 0;
}

KeyDecode lone_escape() { return KeyDecode{kEscape, 1}; }
KeyDecode need_more() { return KeyDecode{-1, 0}; }

// ESC [ parameters final, and the Linux console's ESC [ [ letter.
KeyDecode decode_csi(const uint8_t* bytes, size_t n, bool complete) {
  // Must come before the loop, where the second '[' would pass for a final byte and leave the
  // letter behind as a typed key. ESC [ [ A becomes 'P', so 0x3B00.
  if (n >= 3 && bytes[2] == '[') {
    if (n >= 4) return KeyDecode{function_key(static_cast<char>(bytes[3] - 'A' + 'P'), 0), 4};
    return complete ? lone_escape() : need_more();
  }
  int number = 0;
  bool in_first_parameter = true;  // modifiers follow the key number
  for (size_t i = 2; i < n; ++i) {
    uint8_t b = bytes[i];
    // ESC [ 1 5 ~ arrives here with number 15 and i 4: value 0x3F00, five bytes used.
    if (b >= 0x40 && b <= 0x7E) return KeyDecode{function_key(static_cast<char>(b), number), i + 1};
    // Not a sequence after all, or too long to wait for: only the Escape is taken, and the bytes
    // after it are decoded as keys of their own.
    if (b < 0x20 || b > 0x3F || i >= kLongestSequence) return lone_escape();
    if (b == ';') in_first_parameter = false;
    // The limit stops number at four digits, so a long run of digits cannot overflow it.
    if (in_first_parameter && b >= '0' && b <= '9' && number < 1000)
      number = number * 10 + (b - '0');
  }
  return complete ? lone_escape() : need_more();
}

KeyDecode decode_escape(const uint8_t* bytes, size_t n, bool complete) {
  if (n == 1) return complete ? lone_escape() : need_more();
  if (bytes[1] == '[') return decode_csi(bytes, n, complete);
  if (bytes[1] == 'O') {
    if (n >= 3) return KeyDecode{function_key(static_cast<char>(bytes[2]), 0), 3};
    return complete ? lone_escape() : need_more();
  }
  return lone_escape();
}

size_t utf8_length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

KeyDecode decode_utf8(const uint8_t* bytes, size_t n, bool complete) {
  size_t length = utf8_length(bytes[0]);
  // The shift leaves the lead byte's payload bits: length 2 gives the mask 0x1F. C3 A9 starts as 3
  // and ends as 3 << 6 | 0x29 = 0xE9.
  uint32_t cp = bytes[0] & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (i >= n) return complete ? KeyDecode{bytes[0], 1} : need_more();
    if ((bytes[i] & 0xC0) != 0x80) return KeyDecode{bytes[0], 1};
    cp = (cp << 6) | (bytes[i] & 0x3F);
  }
  // A character without a PC byte gives -1 but still its full length, so the caller can drop it
  // whole.
  return KeyDecode{cp437_from_unicode(cp), length};
}

}  // namespace

KeyDecode decode_key(const uint8_t* bytes, size_t n, bool complete, bool utf8) {
  if (bytes[0] == kEscape) return decode_escape(bytes, n, complete);
  if (utf8 && utf8_length(bytes[0]) > 1) return decode_utf8(bytes, n, complete);
  return KeyDecode{bytes[0], 1};
}

}  // namespace otty
