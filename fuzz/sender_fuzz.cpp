// The block sender's reply parser: one file (or the end of a batch) sent to
// a scripted receiver whose replies come from the input.
#include "fuzz_support.h"
#include "transfer/sender.h"

using namespace otty;

// Input: length u16 (0: end of a batch, else length - 1 bytes of file),
// then the receiver's script.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  const int length = in.u16() % 1200;
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  auto visit = scratch.enter_empty();
  std::string file(static_cast<size_t>(length > 0 ? length - 1 : 0), '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 + 3);
  scratch.write("DATA.BIN", file);
  fuzz::reset_program_state();
  {
    fuzz::LineSession session;
    fuzz::ScriptedPeer peer(session.fake, in);
    send_file(length > 0 ? "DATA.BIN" : nullptr, kHalyxlink);
  }
  fuzz::reset_program_state();
  return 0;
}
