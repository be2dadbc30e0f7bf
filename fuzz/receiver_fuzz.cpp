// The block receiver fed by a scripted far end: one file, a Halyxlink batch,
// a Modem7 batch or a YMODEM batch. A file that fails never touches the old file of that
// name, and nothing is written outside the current directory.
#include <cstdlib>
#include <filesystem>

#include "fuzz_support.h"
#include "transfer/batch.h"
#include "transfer/receiver.h"

using namespace otty;

namespace {

constexpr const char* kOldName = "OLD.TXT";
constexpr const char* kOldText = "the old file, kept until a new one is whole\r\n";

// Only plain files arrive, and only here.
void check_directory(const std::string& path) {
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    FUZZ_REQUIRE(entry.is_regular_file() && !entry.is_symlink());
  }
}

}  // namespace

// Input: mode byte (0: unnamed file, 1: file named OLD.TXT by the operator,
// 2: Halyxlink batch, 3: Modem7 batch, 4: YMODEM batch), then the far end's
// script.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  const int mode = in.u8() % 5;
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  auto visit = scratch.enter_empty();
  scratch.write(kOldName, kOldText);
  fuzz::reset_program_state();
  {
    fuzz::LineSession session;
    fuzz::ScriptedPeer peer(session.fake, in);
    if (mode == 0 || mode == 1) {
      const Received got = receive_file(mode == 1 ? kOldName : nullptr, kHalyxlink);
      if (got.name == nullptr) FUZZ_REQUIRE(scratch.read(kOldName) == kOldText);
      if (got.name != nullptr) FUZZ_REQUIRE(std::strchr(got.name, '/') == nullptr);
    } else {
      const TransferMethod method = mode == 2 ? kHalyxlink : mode == 3 ? kModem7 : kYmodem;
      if (receive_files(method) == 0) FUZZ_REQUIRE(scratch.read(kOldName) == kOldText);
    }
  }
  check_directory(scratch.path());
  fuzz::reset_program_state();
  return 0;
}
