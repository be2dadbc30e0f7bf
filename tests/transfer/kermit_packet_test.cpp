// Kermit's packet layer on its own: checks, packets in and out, the data
// prefixes, and what the Send-Init and Attribute fields say.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "transfer/kermit/coding.h"
#include "transfer/kermit/init.h"
#include "transfer/kermit/packet.h"

namespace otty::kermit {
namespace {

std::vector<Packet> read_all(const std::string& bytes, int check_type, int* bad = nullptr) {
  PacketReader reader;
  std::vector<Packet> out;
  Packet p;
  for (char c : bytes) {
    const PacketReader::Result r = reader.feed(static_cast<uint8_t>(c), check_type, &p);
    if (r == PacketReader::kPacket) out.push_back(p);
    if (r == PacketReader::kBad && bad != nullptr) ++*bad;
  }
  return out;
}

TEST(KermitPacket, CrcIsTheReflectedCcittOfTheCatalogue) {
  const std::string text = "123456789";
  EXPECT_EQ(kermit_crc(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0x2189);
}

// A plain packet as the protocol's examples show it: an empty ACK of
// sequence 0 with check 1 is SOH # SP Y and one check character.
TEST(KermitPacket, ShortPacketLayoutAndCheckOne) {
  const std::string bytes = encode_packet(Packet{'Y', 0, ""}, Framing{});
  ASSERT_EQ(bytes.size(), 6u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x01# Y"));
  // sum = '#' + ' ' + 'Y' = 35 + 32 + 89 = 156; (156 + 2) & 63 = 30 -> '>'
  EXPECT_EQ(bytes[4], '>');
  EXPECT_EQ(bytes[5], '\r');
}

TEST(KermitPacket, RoundTripsEveryCheckTypeShortAndLong) {
  for (int check : {1, 2, 3}) {
    for (size_t size : {0u, 1u, 88u, 89u, 90u, 500u, 9000u}) {
      std::string data(size, 'a');
      for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(33 + i % 90);
      Framing framing;
      framing.check_type = check;
      framing.pad_count = 2;
      const std::string bytes = encode_packet(Packet{'D', 37, data}, framing);
      const auto got = read_all("noise" + bytes, check);
      ASSERT_EQ(got.size(), 1u) << check << " " << size;
      EXPECT_EQ(got[0].type, 'D');
      EXPECT_EQ(got[0].seq, 37);
      EXPECT_EQ(got[0].data, data);
    }
  }
}

TEST(KermitPacket, DamageAnywhereIsCaughtAndTheNextPacketStillReads) {
  Framing framing;
  framing.check_type = 3;
  const std::string good = encode_packet(Packet{'D', 5, std::string(200, 'x')}, framing);
  for (size_t at = 2; at + 1 < good.size(); at += 7) {
    std::string damaged = good;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x04);
    int bad = 0;
    const auto got = read_all(damaged + good, 3, &bad);
    ASSERT_EQ(got.size(), 1u) << at;
    EXPECT_EQ(got[0].seq, 5);
  }
  // A packet cut short is abandoned at the next mark.
  EXPECT_EQ(read_all(good.substr(0, 50) + good, 3).size(), 1u);
}

// A sender that fills short packets to the brim may overrun LEN 94 by a
// prefixed character or two; its check is good, so the packet counts.
TEST(KermitPacket, ShortPacketsPastTheLimitStillRead) {
  for (int len : {95, 96, 98}) {
    std::string body(1, tochar(len));
    body += tochar(52);
    body += 'D';
    body += std::string(static_cast<size_t>(len - 5), 'q');
    const auto* b = reinterpret_cast<const uint8_t*>(body.data());
    const std::string bytes = "\x01" + body + block_check(3, b, body.size()) + "\r";
    const auto got = read_all(bytes, 3);
    ASSERT_EQ(got.size(), 1u) << len;
    EXPECT_EQ(got[0].data.size(), static_cast<size_t>(len - 5));
  }
}

TEST(KermitPacket, SendInitAndErrorReadWithCheckOneWhateverWasAgreed) {
  for (char type : {'S', 'E'}) {
    const std::string bytes = encode_packet(Packet{type, 0, "abc"}, Framing{});
    EXPECT_EQ(read_all(bytes, 3).size(), 1u) << type;
  }
  EXPECT_EQ(read_all(encode_packet(Packet{'Y', 0, "abc"}, Framing{}), 3).size(), 0u);
}

TEST(KermitCoding, EveryByteRoundTripsUnderEachPrefixSet) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  std::string runs = std::string(200, '\0') + "~~~###&&&" + std::string(3, '\xff') + "ab";
  std::mt19937 random(7);
  std::string noise(3000, 0);
  for (char& c : noise) c = static_cast<char>(random());
  const Prefixes sets[] = {
      {'#', 0, 0, 0}, {'#', '&', 0, 0}, {'#', 0, '~', 0}, {'#', '&', '~', 0},
      {'#', 0, '~', (1u << 1) ^ 0xFFFFFFFFu},  // all bare but SOH
  };
  for (const Prefixes& p : sets) {
    for (const std::string& input : {all, runs, noise}) {
      std::string decoded;
      for (size_t at = 0; at < input.size();) {
        std::string text;
        const size_t taken = encode_data(p, reinterpret_cast<const uint8_t*>(input.data()) + at,
                                         input.size() - at, 90, &text);
        ASSERT_GT(taken, 0u);
        ASSERT_LE(text.size(), 90u);
        if (p.eighth_bit != 0) {
          for (char c : text) ASSERT_EQ(static_cast<uint8_t>(c) & 0x80, 0);
        }
        for (char c : text) ASSERT_NE(c, '\x01');
        ASSERT_TRUE(decode_data(p, text, &decoded));
        at += taken;
      }
      EXPECT_EQ(decoded, input) << int(p.eighth_bit) << int(p.repeat);
    }
  }
}

TEST(KermitCoding, RepeatsShortenRunsAndPrefixesTheirOwnCharacters) {
  const Prefixes p{'#', 0, '~', 0};
  std::string text;
  const std::string input = std::string(10, 'A') + "~#";
  encode_data(p, reinterpret_cast<const uint8_t*>(input.data()), input.size(), 90, &text);
  EXPECT_EQ(text, "~*A#~##");
  std::string out;
  EXPECT_FALSE(decode_data(p, "#", &out));
}

TEST(KermitInit, FieldsRoundTripAndMissingOnesKeepDefaults) {
  const InitFields ours = our_offer(false);
  const InitFields back = parse_init(encode_init(ours));
  EXPECT_EQ(back.max_length, 94);
  EXPECT_EQ(back.eighth_bit, 'Y');
  EXPECT_EQ(back.check_type, 3);
  EXPECT_EQ(back.repeat, '~');
  EXPECT_EQ(back.capabilities, kCapLong | kCapWindows | kCapAttributes);
  EXPECT_EQ(back.window, 31);
  EXPECT_EQ(back.long_length, 9024);
  const InitFields bare = parse_init("~* @-#");
  EXPECT_EQ(bare.check_type, 1);
  EXPECT_EQ(bare.capabilities, 0);
  EXPECT_EQ(bare.window, 1);
}

// What we send leaves bare every control but those a line or a receiver
// acts on: NUL, the mark, ^C, CR, XON, XOFF, DEL, 255, and the receiver's
// own line end when it names another.
TEST(KermitInit, DataTravelsWithTheRiskyControlsPrefixed) {
  const std::vector<int> always = {0, 1, 3, 13, 17, 19, 127, 128, 129, 131, 141, 145, 147, 255};
  for (bool seven_bit : {false, true}) {
    for (uint8_t eol : {'\r', '\n'}) {
      SCOPED_TRACE(testing::Message() << seven_bit << " eol " << int{eol});
      const InitFields ours = our_offer(seven_bit);
      InitFields theirs = answer_to(ours, seven_bit);
      theirs.eol = eol;
      const Agreement a = agree(ours, theirs);
      std::string all;
      for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
      std::string text;
      encode_data(a.send, reinterpret_cast<const uint8_t*>(all.data()), all.size(), 2000, &text);
      std::vector<int> risky = always;
      risky.insert(risky.end(), {eol, eol + 128});
      for (int c : risky) EXPECT_EQ(text.find(static_cast<char>(c)), std::string::npos) << c;
      if (!seven_bit) {
        EXPECT_NE(text.find('\x1b'), std::string::npos);
      }
      std::string back;
      ASSERT_TRUE(decode_data(a.receive, text, &back));
      EXPECT_EQ(back, all);
    }
  }
}

// What a receiver asks for: about a second of the line.
TEST(KermitInit, LongestPacketAskedForFollowsTheLineSpeed) {
  const int cases[][2] = {{0, 9024}, {300, 500}, {9600, 960}, {38400, 3840}, {115200, 9024}};
  for (const auto& [speed, longest] : cases) EXPECT_EQ(longest_packet_at(speed), longest) << speed;
}

// What two ends settle on, from each end's side.
TEST(KermitInit, AgreementTakesWhatBothOffer) {
  struct Case {
    const char* what;
    InitFields theirs;
    int check;
    uint8_t eighth;
    uint8_t repeat;
    int window;
    bool long_packets;
  };
  InitFields basic = parse_init("~* @-#N1 ");  // a minimal Kermit
  InitFields seven = parse_init("~* @-#&3~");
  InitFields full = our_offer(false);
  full.window = 8;
  full.long_length = 4000;
  const Case cases[] = {
      {"minimal", basic, 1, 0, 0, 1, false},
      {"seven-bit", seven, 3, '&', '~', 1, false},
      {"full", full, 3, 0, '~', 8, true},
  };
  for (const Case& c : cases) {
    const Agreement a = agree(our_offer(false), c.theirs);
    EXPECT_EQ(a.check_type, c.check) << c.what;
    EXPECT_EQ(a.send.eighth_bit, c.eighth) << c.what;
    EXPECT_EQ(a.send.repeat, c.repeat) << c.what;
    EXPECT_EQ(a.window, c.window) << c.what;
    EXPECT_EQ(a.max_packet > 94, c.long_packets) << c.what;
    // The answer a receiver gives agrees to the same from the other side.
    const InitFields answer = answer_to(c.theirs, false);
    const Agreement b = agree(c.theirs, answer);
    EXPECT_EQ(b.check_type, c.check) << c.what;
    EXPECT_EQ(b.send.eighth_bit, c.eighth) << c.what;
  }
}

TEST(KermitInit, AttributesCarryLengthDateAndType) {
  Attributes a;
  a.has_length = true;
  a.length = 123456;
  a.modified = 1700000000;
  const Attributes back = parse_attributes(encode_attributes(a));
  EXPECT_TRUE(back.has_length);
  EXPECT_EQ(back.length, 123456u);
  EXPECT_EQ(back.modified, 1700000000);
  EXPECT_FALSE(back.text);
  EXPECT_TRUE(parse_attributes("\"#AMJ").text);
  // Cut short or nonsense: nothing taken, nothing read past the end.
  EXPECT_FALSE(parse_attributes("1~12").has_length);
  EXPECT_EQ(parse_attributes("#(20231399 25:00:00").modified, 0);
}

}  // namespace
}  // namespace otty::kermit
