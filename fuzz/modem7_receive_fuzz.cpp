// The receiving side of the Modem7 filename exchange against a scripted
// sender: any name it gives is a plain name of the current directory.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "transfer/modem7.h"

using namespace otty;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  fuzz::LineSession session;
  fuzz::ScriptedPeer peer(session.fake, in);
  const char* name = receive_filename();
  if (name != nullptr) {
    size_t n = std::strlen(name);
    FUZZ_REQUIRE(n > 0 && n <= 12 && name[0] != '.');
    FUZZ_REQUIRE(std::strpbrk(name, "/\\:") == nullptr);
    for (size_t i = 0; i < n; ++i) {
      auto c = static_cast<unsigned char>(name[i]);
      FUZZ_REQUIRE(c >= 0x20 && c != 0x7F);
    }
  }
  return 0;
}
