/*
 * Exercises ZMODEM framing in both directions: an encoder turns headers and subpackets into line
 * bytes, and a reader turns line bytes back into types, positions and data. Encoded frames are
 * compared with fixed byte strings first, then fed back through in-memory sources, some with
 * damage, noise or cuts added. The two sources stand in for the serial line; one hands out single
 * bytes, the other also lends runs, so both ways of reading are covered. The checksum tests come
 * first because each later expectation rests on them.
 */
#include "transfer/zmodem/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/crc.h"

namespace otty {
namespace {

using namespace std::string_literals;

// Bytes from a string; -1 at its end, as a time-out would give.
class StringSource : public ZmSource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  // The cast to uint8_t keeps a data byte of 0xFF at 255; as a signed char it would come back as
  // -1 and look like a time-out.
  int get(int) override { return at_ < bytes_.size() ? static_cast<uint8_t>(bytes_[at_++]) : -1; }
  size_t left() const { return bytes_.size() - at_; }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

// Bytes in runs of a fixed size, taken only as the reader consumes them, as
// the serial driver's ring hands them over.
class RunSource : public ZmSource {
 public:
  RunSource(std::string bytes, size_t run) : bytes_(std::move(bytes)), run_(run) {}
  int get(int) override { return at_ < bytes_.size() ? static_cast<uint8_t>(bytes_[at_++]) : -1; }
  // Lends a pointer into bytes_ without moving at_, so peeking twice gives the same run until
  // take() is called. The last run may be shorter, and at the end the length is 0.
  size_t peek(const uint8_t** run, int) override {
    *run = reinterpret_cast<const uint8_t*>(bytes_.data()) + at_;
    return std::min(run_, bytes_.size() - at_);
  }
  void take(size_t n) override { at_ += n; }
  // Starts at at_, which get() and take() both advance, so it shows exactly what the reader has
  // not consumed.
  std::string rest() const { return bytes_.substr(at_); }

 private:
  std::string bytes_;
  size_t run_;
  size_t at_ = 0;
};

// An array rather than a string literal, so there is no closing NUL to slip into the checksum.
const uint8_t kDigits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(ZmodemCrc, CheckValues) {
  EXPECT_EQ(crc_of(kDigits, 9), 0x31C3);
  EXPECT_EQ(zm_crc32(kDigits, 9), 0xCBF43926u);
}

// The check takes eight bytes a step: every length and every split of a
// run must give what one bit at a time gives.
TEST(ZmodemCrc, AnySplitMatchesBitwise) {
  uint8_t bytes[40];
  // The multiplier is odd, so all 40 bytes differ and a swapped or skipped byte changes the input.
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(i * 67 + 13);
  for (size_t n = 0; n <= sizeof bytes; ++n) {
    uint32_t bitwise = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
      bitwise ^= bytes[i];
      for (int bit = 0; bit < 8; ++bit)
        bitwise = bitwise & 1 ? (bitwise >> 1) ^ 0xEDB88320u : bitwise >> 1;
    }
    for (size_t split = 0; split <= n; ++split) {
      // Compares the raw register, starting from all ones and without the final inversion, because
      // only that value can be carried from one call into the next. Splits at 0 and n also pass an
      // empty piece, which must leave the register unchanged.
      const uint32_t crc =
          zm_crc32_update(zm_crc32_update(0xFFFFFFFFu, bytes, split), bytes + split, n - split);
      ASSERT_EQ(crc, bitwise) << n << " split at " << split;
    }
  }
}

// Headers as lrzsz's rz and sz put them on the line.
const std::string kRzInit =
    "**\x18"
    "B0100000023be50\r\x8a\x11"s;
const std::string kSzRqInit =
    "**\x18"
    "B00000000000000\r\x8a\x11"s;
// The s suffix keeps the embedded NULs, which would otherwise end the string. Five header bytes,
// type and position, are followed by four check bytes; the form with the letter A has two.
const std::string kSzFile32 =
    "*\x18"
    "C\x04\x00\x00\x00\x00\xdd\x51\xa2\x33"s;
const std::string kSzFile16 =
    "*\x18"
    "A\x04\x00\x00\x00\x00\x89\x06"s;
// Broken after \0 because "\05" would be read as one octal escape. The written-out final \0 is
// part of the data and is counted by size().
const std::string kFileInfo =
    "a.txt\0"
    "5 15310512502 100644 0 1 5\0"s;
const std::string kFileInfo32 = kFileInfo + "\x18k\xdd\x6e\x35\xf8"s;
const std::string kFileInfo16 = kFileInfo + "\x18k\x14\x99"s;

TEST(ZmodemHeader, EncodesKnownVectors) {
  ZmEncoder out;
  // The three flags add up to 0x23, which travels as the fourth of the four position bytes. Each
  // take() must also empty the encoder, or the next comparison would see this header again.
  out.hex_header(ZmHeader::flags(kZRInit, kCanFdx | kCanOvIo | kCanFc32));
  EXPECT_EQ(out.take(), kRzInit);
  out.hex_header(ZmHeader::at(kZRqInit, 0));
  EXPECT_EQ(out.take(), kSzRqInit);
  out.binary_header(ZmHeader::at(kZFile, 0), true);
  EXPECT_EQ(out.take(), kSzFile32);
  out.binary_header(ZmHeader::at(kZFile, 0), false);
  EXPECT_EQ(out.take(), kSzFile16);
  const auto* info = reinterpret_cast<const uint8_t*>(kFileInfo.data());
  out.subpacket(info, kFileInfo.size(), kZCrcW, true);
  EXPECT_EQ(out.take(), kFileInfo32);
  out.subpacket(info, kFileInfo.size(), kZCrcW, false);
  EXPECT_EQ(out.take(), kFileInfo16);
  // No XON after ZACK and ZFIN.
  out.hex_header(ZmHeader::at(kZFin, 0));
  EXPECT_EQ(out.take().back(), '\x8a');
}

TEST(ZmodemHeader, DecodesKnownVectorsOfEachForm) {
  struct Case {
    std::string bytes;
    int type;
    uint32_t position;
    bool crc32;
  };
  const Case cases[] = {
      {kRzInit, kZRInit, 0x23000000u, false},
      {kSzRqInit, kZRqInit, 0, false},
      {"noise" + kSzFile32, kZFile, 0, true},
      {"**" + kSzFile16, kZFile, 0, false},
  };
  for (const Case& c : cases) {
    StringSource source(c.bytes);
    ZmReader reader(&source);
    ZmHeader h;
    // Starts as the opposite of the expected value, so the test fails if the reader never sets it.
    bool crc32 = !c.crc32;
    EXPECT_EQ(reader.read_header(&h, 10, &crc32), c.type) << c.bytes;
    EXPECT_EQ(h.position(), c.position);
    EXPECT_EQ(crc32, c.crc32);
  }
}

TEST(ZmodemHeader, RoundTripsPositionsAndRejectsDamage) {
  for (bool crc32 : {false, true}) {
    ZmEncoder out;
    out.binary_header(ZmHeader::at(kZData, 0x12345678u), crc32);
    std::string bytes = out.take();
    StringSource source(bytes);
    ZmReader reader(&source);
    ZmHeader h;
    ASSERT_EQ(reader.read_header(&h, 10), kZData);
    EXPECT_EQ(h.position(), 0x12345678u);
    // One flipped bit in the position: the check catches it.
    bytes[5] ^= 0x01;
    StringSource damaged(bytes);
    ZmReader again(&damaged);
    EXPECT_EQ(again.read_header(&h, 10), kZmError);
  }
  std::string hex = kRzInit;
  // Still a valid hex digit, so the header parses and only the check can reject it: the second
  // position byte turns from 00 into 10.
  hex[8] = '1';
  StringSource damaged(hex);
  ZmReader reader(&damaged);
  ZmHeader h;
  EXPECT_EQ(reader.read_header(&h, 10), kZmError);
}

TEST(ZmodemHeader, FiveCansCancelAndTimeOutsReport) {
  ZmHeader h;
  StringSource cancel("xx\x18\x18\x18\x18\x18\b\b");
  ZmReader reader(&cancel);
  EXPECT_EQ(reader.read_header(&h, 10), kZmCancel);
  // Cuts the header after two of its position bytes, so the source returns -1 in the middle of it.
  StringSource cut(kSzFile32.substr(0, 6));
  ZmReader cut_reader(&cut);
  EXPECT_EQ(cut_reader.read_header(&h, 10), kZmTimeout);
}

std::string all_bytes() {
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  // The tail puts a carriage return after an at sign, with the high bit set on neither, on the
  // return, or on the at sign. The encoder has to treat all three alike.
  return bytes + "@\r@\x8d\xc0\r";
}

TEST(ZmodemEscaping, AllBytesRoundTripWithAndWithoutEscCtl) {
  const std::string data = all_bytes();
  const auto* raw = reinterpret_cast<const uint8_t*>(data.data());
  for (bool escape_ctl : {false, true}) {
    for (bool escape_ff : {false, true}) {
      for (bool crc32 : {false, true}) {
        ZmEncoder out;
        out.set_escaping(escape_ctl, escape_ff);
        out.subpacket(raw, data.size(), kZCrcG, crc32);
        const std::string line = out.take();
        // What must never travel bare.
        for (size_t i = 0; i < line.size(); ++i) {
          auto c = static_cast<uint8_t>(line[i]);
          // A ZDLE and the byte after it form one escaped unit, so both are skipped and only bare
          // bytes reach the checks below. The check bytes at the end of the subpacket are scanned
          // too.
          if (c == kZDle) {
            ++i;
            continue;
          }
          EXPECT_FALSE(c == 0x10 || c == 0x11 || c == 0x13 || c == 0x90 || c == 0x91 || c == 0x93)
              << i;
          if (escape_ctl) {
            // Zero here means 0x00 to 0x1F or 0x80 to 0x9F, the control characters with and
            // without the high bit.
            EXPECT_NE(c & 0x60, 0) << i;
          }
          if (escape_ff) {
            EXPECT_NE(c, 0xFF) << i;
          }
          if ((c & 0x7F) == '\r' && i > 0) {
            EXPECT_NE(line[i - 1] & 0x7F, '@') << i;
          }
        }
        StringSource source(line);
        ZmReader reader(&source);
        // Has to match the encoder: without control escaping, bare control bytes are real data and
        // ignoring them would lose some.
        reader.set_ignore_ctl(escape_ctl);
        uint8_t back[512];
        size_t n = 0;
        EXPECT_EQ(reader.read_subpacket(back, sizeof back, &n, crc32, 10), kZCrcG);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), n), data);
        EXPECT_EQ(source.left(), 0u);
      }
    }
  }
}

// Runs end anywhere: inside a ZDLE pair, at the buffer's last byte, inside
// the check. What follows the subpacket stays with the source.
TEST(ZmodemSubpacket, ReadInRunsOfAnySize) {
  std::string data = all_bytes();
  // These 0x11 and 0x18 are data and must survive, whereas the bare 0x11 inserted below must
  // vanish; only the escaping tells them apart.
  data += std::string(300, 'p') + "\x11\x18" + std::string(50, 'q');
  const auto* raw = reinterpret_cast<const uint8_t*>(data.data());
  for (bool escape_ctl : {false, true}) {
    ZmEncoder out;
    out.set_escaping(escape_ctl, false);
    out.subpacket(raw, data.size(), kZCrcW, true);
    std::string line = out.take() + "after";
    // Flow-control bytes from a modem (and control characters, when we
    // asked for them escaped) amid long plain runs are dropped.
    const std::string noise = escape_ctl ? "\x11\x93\x01" : "\x11\x93";
    // The later spot is filled first, so the insertion at 9 does not shift the place that 101
    // refers to.
    line.insert(line.find("ppppp") + 101, noise);
    line.insert(line.find("ppppp") + 9, noise);
    for (size_t run = 1; run <= 70; ++run) {
      RunSource source(line, run);
      {
        ZmReader reader(&source);
        reader.set_ignore_ctl(escape_ctl);
        std::string back(data.size(), '\0');
        size_t n = 0;
        // The buffer is exactly as long as the data, so a full buffer must still accept the end
        // marker and the check.
        ASSERT_EQ(reader.read_subpacket(reinterpret_cast<uint8_t*>(back.data()), data.size(), &n,
                                        true, 10),
                  kZCrcW)
            << run;
        ASSERT_EQ(back.substr(0, n), data) << run;
        // Reads one byte past the subpacket through the same reader, which proves that the
        // reader's own position is right; rest() then shows the source agrees.
        EXPECT_EQ(reader.get_raw(1), 'a');
      }
      EXPECT_EQ(source.rest(), "fter") << run;
      RunSource short_source(line, run);
      ZmReader reader(&short_source);
      // The data is 614 bytes long, so 600 is too small and the overflow must be caught at every
      // run size.
      uint8_t back[600];
      size_t n = 0;
      EXPECT_EQ(reader.read_subpacket(back, sizeof back, &n, true, 10), kZmError) << run;
    }
  }
}

TEST(ZmodemSubpacket, DamageOverflowAndCancelAreReported) {
  const std::string data(100, 'x');
  const auto* raw = reinterpret_cast<const uint8_t*>(data.data());
  ZmEncoder out;
  out.subpacket(raw, data.size(), kZCrcE, true);
  std::string line = out.take();
  uint8_t back[200];
  size_t n = 0;
  {
    std::string damaged = line;
    // The subpacket has no header before it and x is not escaped, so index 50 is the data byte 50.
    damaged[50] = 'y';
    StringSource source(damaged);
    ZmReader reader(&source);
    EXPECT_EQ(reader.read_subpacket(back, sizeof back, &n, true, 10), kZmError);
  }
  {
    StringSource source(line);
    ZmReader reader(&source);
    EXPECT_EQ(reader.read_subpacket(back, 64, &n, true, 10), kZmError);  // too long
  }
  {
    StringSource source(line.substr(0, 40) + "\x18\x18\x18\x18\x18");
    ZmReader reader(&source);
    EXPECT_EQ(reader.read_subpacket(back, sizeof back, &n, true, 10), kZmCancel);
  }
  {
    // XON and XOFF from a modem in the middle of the data are dropped.
    StringSource source(line.substr(0, 30) + "\x11\x13" + line.substr(30));
    ZmReader reader(&source);
    EXPECT_EQ(reader.read_subpacket(back, sizeof back, &n, true, 10), kZCrcE);
    // The two inserted bytes must not be counted in the length either.
    EXPECT_EQ(n, 100u);
  }
}

}  // namespace
}  // namespace otty
