// The terminal loop's screen output: bytes from the line go through the
// terminal loop (remote control disabled) to the real console, which shows
// them in code page 437 as UTF-8 (or unchanged with OTTY_CHARSET=raw). In
// UTF-8 the screen must get valid UTF-8 whatever arrives; keys typed as
// UTF-8 or escape sequences must decode into one key value each without
// reading past what is there.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "platform/console_keys.h"
#include "platform/console_posix.h"
#include "terminal/terminal.h"

using namespace otty;

namespace {

// Checks the whole text is well-formed UTF-8 (shortest forms, no surrogates).
bool valid_utf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<uint8_t>(text[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      auto d = static_cast<uint8_t>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

std::string file_contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) out.append(buffer, n);
  return out;
}

void decode_keys(const std::string& keys, bool utf8) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(keys.data());
  for (size_t at = 0; at < keys.size();) {
    KeyDecode key = decode_key(bytes + at, keys.size() - at, true, utf8);
    FUZZ_REQUIRE(key.used > 0 && key.used <= keys.size() - at);
    FUZZ_REQUIRE(key.value >= -1 && key.value <= 0xFFFF);
    at += key.used;
  }
}

}  // namespace

// Input: flags (1: raw charset), counted keys, then the bytes from the line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  const bool raw = (in.u8() & 1) != 0;
  const std::string keys = in.counted();
  const std::string line = in.rest();
  decode_keys(keys, !raw);

  fuzz::Scratch& scratch = fuzz::Scratch::get();
  auto visit = scratch.enter_empty();
  fuzz::reset_program_state();
  // An ENQ is answered with the identification only: transfers print names
  // from the line as they came (fuzzed by the answer_enquiry target).
  remote_enabled = false;
  setenv("LANG", "C.UTF-8", 1);
  setenv("OTTY_CHARSET", raw ? "raw" : "", 1);
  setenv("OTTY_ZMODEM_AUTO", "off", 1);  // a ZMODEM start in the input would begin a receive
  std::FILE* screen = std::tmpfile();
  std::FILE* keyboard = std::fopen("/dev/null", "rb");
  FUZZ_REQUIRE(screen != nullptr && keyboard != nullptr);
  {
    fuzz::LineSession session;
    PosixConsole console(fileno(keyboard), fileno(screen));
    set_platform(Platform{&session.fake.line, &console, &session.fake.clock});
    session.fake.line.inject(line);
    for (int idle = 0; idle < 3;) {
      idle = session.fake.line.pending_input() == 0 ? idle + 1 : 0;
      FUZZ_REQUIRE(terminal_step());
    }
    session.fake.install();
  }
  const std::string shown = file_contents(screen);
  std::fclose(screen);
  std::fclose(keyboard);
  if (std::getenv("OTTY_FUZZ_SHOW") != nullptr)
    std::fprintf(stderr, "--- shown\n%s\n", shown.c_str());
  if (!raw) FUZZ_REQUIRE(valid_utf8(shown));
  remote_enabled = true;
  fuzz::reset_program_state();
  return 0;
}
