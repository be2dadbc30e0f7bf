// The ZMODEM receiver and sender fed by a scripted far end that speaks in
// ZMODEM pieces: headers of any type and position in each form, data
// subpackets with any end, cancels and raw bytes. Each must end within its
// time-outs; the receiver writes only plain files here and never replaces
// an old file with one that did not arrive whole.
#include <filesystem>

#include "fuzz_support.h"
#include "transfer/zmodem/zmodem.h"
#include "transfer/zmodem/frame.h"

using namespace otty;

namespace {

constexpr const char* kOldName = "OLD.TXT";
constexpr const char* kOldText = "the old file, kept until a new one is whole\r\n";

std::string piece(fuzz::ByteReader& in) {
  ZmEncoder out;
  const uint8_t kind = in.u8() % 6;
  const int type = in.u8() % 20;
  const uint32_t position = in.u32();
  switch (kind) {
    case 0:
      out.hex_header(ZmHeader::at(type, position));
      break;
    case 1:
    case 2:
      out.binary_header(ZmHeader::at(type, position), kind == 2);
      break;
    case 3: {
      const std::string data = in.counted();
      const uint8_t ends[] = {kZCrcE, kZCrcG, kZCrcQ, kZCrcW};
      out.subpacket(reinterpret_cast<const uint8_t*>(data.data()), data.size(), ends[type % 4],
                    position % 2 == 0);
      break;
    }
    case 4:
      out.cancel();
      break;
    default:
      return in.counted();
  }
  return out.take();
}

}  // namespace

// Input: mode byte (even: receive, odd: send OLD.TXT), then the far end's
// pieces, one after each wait of the program while the line is empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  const bool send = in.u8() % 2 == 1;
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  auto visit = scratch.enter_empty();
  scratch.write(kOldName, kOldText);
  fuzz::reset_program_state();
  {
    fuzz::LineSession session;
    session.fake.line.on_wait = [&in](FakeLine& line) {
      if (line.pending_input() == 0 && !in.empty()) line.inject(piece(in));
    };
    if (send) {
      zmodem_send({kOldName});
    } else {
      zmodem_receive();
    }
    session.fake.line.on_wait = nullptr;
  }
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
    FUZZ_REQUIRE(entry.is_regular_file() && !entry.is_symlink());
  }
  FUZZ_REQUIRE(scratch.read(kOldName) == kOldText || !send);
  fuzz::reset_program_state();
  return 0;
}
