// Kermit's packet parser on any bytes, and the Kermit receiver fed by a
// scripted sender that speaks in packets of any type, sequence, check and
// content, and in raw bytes.
//
// The parser: a packet read goes out and comes back the same, its data
// decodes under any prefixes without overrunning, and the Send-Init and
// Attribute fields parse to values in range. The receiver: it ends within
// its time-outs, writes only plain files here, and when started by the far
// end never replaces an old file.
#include <filesystem>

#include "fuzz_support.h"
#include "transfer/kermit/coding.h"
#include "transfer/kermit/init.h"
#include "transfer/kermit/kermit.h"
#include "transfer/kermit/packet.h"

using namespace otty;
using namespace otty::kermit;

namespace {

constexpr const char* kOldName = "OLD.TXT";
constexpr const char* kOldText = "the old file, never replaced by one started by the far end\r\n";

Prefixes prefixes_from(uint8_t flags, uint32_t bare) {
  Prefixes p;
  p.eighth_bit = (flags & 1) != 0 ? '&' : 0;
  p.repeat = (flags & 2) != 0 ? '~' : 0;
  p.bare_controls = (flags & 4) != 0 ? bare : 0;
  return p;
}

void check_packet(const Packet& p, int check_type, uint8_t flags, uint32_t bare) {
  FUZZ_REQUIRE(p.seq >= 0 && p.seq < kMaxSeq);
  FUZZ_REQUIRE(p.data.size() <= static_cast<size_t>(kMaxLongLength) + 3);
  // Out and back in again: the same packet.
  kermit::Framing framing;
  framing.check_type = check_type;
  PacketReader again;
  Packet back;
  PacketReader::Result r = PacketReader::kMore;
  for (char c : encode_packet(p, framing)) {
    r = again.feed(static_cast<uint8_t>(c), check_type, &back);
    if (r != PacketReader::kMore) break;
  }
  FUZZ_REQUIRE(r == PacketReader::kPacket);
  FUZZ_REQUIRE(back.type == p.type && back.seq == p.seq && back.data == p.data);

  std::string decoded;
  decode_data(prefixes_from(flags, bare), p.data, &decoded);
  // A repeat count is at most 94 bytes for two or three characters.
  FUZZ_REQUIRE(decoded.size() <= p.data.size() * 47 + 94);
  const InitFields init = parse_init(p.data);
  FUZZ_REQUIRE(init.check_type >= 1 && init.check_type <= 3);
  FUZZ_REQUIRE(init.window >= 1 && init.window <= kMaxWindow);
  FUZZ_REQUIRE(init.long_length >= 10 && init.long_length <= kMaxLongLength);
  FUZZ_REQUIRE(init.max_length >= 10 && init.max_length <= kMaxShortLength);
  parse_attributes(p.data);
}

// What goes in comes out: the data encoding on its own.
void check_coding(const std::string& bytes, uint8_t flags, uint32_t bare) {
  const Prefixes prefixes = prefixes_from(flags, bare);
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  std::string decoded;
  for (size_t at = 0; at < bytes.size();) {
    std::string text;
    const size_t taken = encode_data(prefixes, b + at, bytes.size() - at, 90, &text);
    FUZZ_REQUIRE(taken > 0 && text.size() <= 90);
    FUZZ_REQUIRE(decode_data(prefixes, text, &decoded));
    at += taken;
  }
  FUZZ_REQUIRE(decoded == bytes);
}

void parse(fuzz::ByteReader& in) {
  const int check_type = 1 + in.u8() % 3;
  const uint8_t flags = in.u8();
  const uint32_t bare = in.u32();
  check_coding(in.counted(), flags, bare);
  PacketReader reader;
  Packet p;
  for (char c : in.rest()) {
    if (reader.feed(static_cast<uint8_t>(c), check_type, &p) == PacketReader::kPacket) {
      check_packet(p, check_type, flags, bare);
    }
  }
}

// One step of the sender: a packet (check type, type, sequence, counted
// data; a two-byte length makes a long one) or raw bytes.
std::string piece(fuzz::ByteReader& in) {
  static const char kTypes[] = "SFADZBEXYNQ";
  const uint8_t kind = in.u8();
  if (kind % 4 == 3) return in.counted();
  kermit::Framing framing;
  framing.check_type = 1 + kind % 3;
  const char type = kTypes[in.u8() % (sizeof kTypes - 1)];
  const int seq = in.u8() % kMaxSeq;
  std::string data = (kind & 4) != 0 ? in.bytes(in.u16() % 2048) : in.counted();
  return encode_packet(Packet{type, seq, data}, framing);
}

void receive(fuzz::ByteReader& in, bool keep_existing) {
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  auto visit = scratch.enter_empty();
  scratch.write(kOldName, kOldText);
  fuzz::reset_program_state();
  {
    fuzz::LineSession session;
    session.fake.line.on_wait = [&in](FakeLine& line) {
      if (line.pending_input() == 0 && !in.empty()) line.inject(piece(in));
    };
    KermitOptions options;
    options.keep_existing = keep_existing;
    kermit_receive(options);
    session.fake.line.on_wait = nullptr;
  }
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
    FUZZ_REQUIRE(entry.is_regular_file() && !entry.is_symlink());
  }
  FUZZ_REQUIRE(scratch.read(kOldName) == kOldText || !keep_existing);
  fuzz::reset_program_state();
}

}  // namespace

// Input: mode byte (0 mod 3: the parser; else the receiver, started by the
// far end when 2 mod 3), then for the parser a check type, prefix flags, a
// bare-control mask, counted bytes to encode, and a byte stream; for the
// receiver the sender's pieces, one after each wait while the line is empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  const uint8_t mode = in.u8() % 3;
  if (mode == 0) {
    parse(in);
  } else {
    receive(in, mode == 2);
  }
  return 0;
}
