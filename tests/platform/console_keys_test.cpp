#include "platform/console_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console_cp437.h"

namespace otty {
namespace {

KeyDecode decode(const std::string& bytes, bool complete, bool utf8 = true) {
  return decode_key(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), complete, utf8);
}

TEST(ConsoleKeys, SequencesBecomeOneKeyWithCharacterCodeZero) {
  const struct {
    std::string bytes;
    bool complete;
    int value;
    size_t used;
  } cases[] = {
      {"a", false, 'a', 1},
      {"\r", false, 13, 1},
      {"\x1b[A", false, 0x4800, 3},     // up
      {"\x1bOB", false, 0x5000, 3},     // down, application mode
      {"\x1b[1;5C", false, 0x4D00, 6},  // ctrl-right
      {"\x1b[3~", false, 0x5300, 4},    // delete
      {"\x1b[3;2~", false, 0x5300, 6},  // shift-delete
      {"\x1b[15~x", false, 0x3F00, 5},  // F5, then a key of its own
      {"\x1bOP", false, 0x3B00, 3},     // F1
      {"\x1b[[A", false, 0x3B00, 4},    // F1 on the Linux console
      {"\x1b[200~", false, 0, 6},       // unknown: still one key, code 0
      {"\x1b", false, -1, 0},           // maybe the start of a sequence
      {"\x1b", true, 27, 1},            // a lone Escape
      {"\x1b[", false, -1, 0},
      {"\x1b[", true, 27, 1},
      {"\x1b[12", true, 27, 1},
      {"\x1b\x1b", false, 27, 1},  // Escape Escape: two keys
      {"\x1bq", false, 27, 1},
      {"\x1b[\x03", false, 27, 1},  // not a sequence after all
  };
  for (const auto& c : cases) {
    KeyDecode d = decode(c.bytes, c.complete);
    EXPECT_EQ(d.used, c.used) << testing::PrintToString(c.bytes);
    if (d.used != 0) {
      EXPECT_EQ(d.value, c.value) << testing::PrintToString(c.bytes);
    }
  }
}

TEST(ConsoleKeys, TypedUtf8BecomesThePcByte) {
  EXPECT_EQ(decode("\xc3\xa9", false).value, 0x82);  // e acute
  EXPECT_EQ(decode("\xc3\xa9", false).used, 2u);
  EXPECT_EQ(decode("\xe2\x96\x91", false).value, 0xB0);  // light shade
  EXPECT_EQ(decode("\xc3", false).used, 0u);             // the rest is coming
  KeyDecode euro = decode("\xe2\x82\xac", false);        // no PC byte: dropped
  EXPECT_EQ(euro.value, -1);
  EXPECT_EQ(euro.used, 3u);
  EXPECT_EQ(decode("\xc3(", false).value, 0xC3);            // broken UTF-8 goes as it came
  EXPECT_EQ(decode("\xc3\xa9", false, false).value, 0xC3);  // not a UTF-8 terminal
}

TEST(Cp437, ReceivedBytesShowAsPcGlyphsButControlsThatMatterPass) {
  EXPECT_EQ(cp437_to_utf8(0x82), "\xc3\xa9");
  EXPECT_EQ(cp437_to_utf8(0x01), "\xe2\x98\xba");
  EXPECT_EQ(cp437_to_utf8(0xC9), "\xe2\x95\x94");
  EXPECT_EQ(cp437_to_utf8(0x7F), "\xe2\x8c\x82");
  EXPECT_EQ(cp437_to_utf8(0xFF), "\xc2\xa0");
  for (uint8_t passes : {0x00, 0x07, 0x08, 0x09, 0x0A, 0x0D, 0x1B, 0x20, 0x41, 0x7E}) {
    EXPECT_EQ(cp437_to_utf8(passes), std::string(1, static_cast<char>(passes))) << int{passes};
  }
}

TEST(Cp437, EveryByteComesBackFromItsGlyph) {
  for (int b = 1; b < 256; ++b) {
    std::string glyph(cp437_to_utf8(static_cast<uint8_t>(b)));
    KeyDecode d = decode(glyph, false);
    if (b == 0x1B) continue;  // Escape is a key of its own
    EXPECT_EQ(d.value, b) << b;
    EXPECT_EQ(d.used, glyph.size()) << b;
  }
  EXPECT_EQ(cp437_from_unicode(0x20AC), -1);
}

}  // namespace
}  // namespace otty
