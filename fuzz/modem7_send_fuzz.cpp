// The sending side of the Modem7 filename exchange, and the batch's end
// marker, against a scripted receiver.
#include "fuzz_support.h"
#include "transfer/modem7.h"

using namespace otty;

// Input: counted name, then the receiver's script.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  std::string name = in.counted();
  fuzz::LineSession session;
  fuzz::ScriptedPeer peer(session.fake, in);
  send_filename(name.c_str());
  send_batch_end();
  return 0;
}
