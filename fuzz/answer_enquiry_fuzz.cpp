// The remote-control answerer after an ENQ from the line, with a scripted
// caller. Whatever it asks for, only plain visible files of the current
// directory leave: the canaries beside and above it never reach the line.
#include <cstdlib>
#include <filesystem>

#include "fuzz_support.h"
#include "terminal/remote.h"

using namespace otty;

namespace {
constexpr const char* kSecret = "SECRET-CANARY: a file above the current directory";
constexpr const char* kHidden = "HIDDEN-CANARY: a hidden file";
}  // namespace

// Input: flags (1: remote control enabled), then the caller's script.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  const uint8_t flags = in.u8();
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  auto visit = scratch.enter_empty();
  scratch.write("SECRET.TXT", kSecret);
  std::filesystem::create_directory(scratch.path() + "/here");
  scratch.write("here/A.TXT", "first file\r\n");
  scratch.write("here/B.TXT", std::string(300, 'b'));
  scratch.write("here/.hidden", kHidden);
  std::filesystem::create_directory(scratch.path() + "/here/sub");
  std::filesystem::current_path(scratch.path() + "/here");
  fuzz::reset_program_state();
  {
    fuzz::LineSession session;
    remote_enabled = (flags & 1) != 0;
    fuzz::ScriptedPeer peer(session.fake, in);
    answer_enquiry();
    const std::string& sent = session.fake.line.sent();
    FUZZ_REQUIRE(sent.find("CANARY") == std::string::npos);
  }
  remote_enabled = true;
  fuzz::reset_program_state();
  return 0;
}
