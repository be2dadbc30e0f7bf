// next_token over any text and separator sets: every token lies inside the
// text, is trimmed, holds no separator, and the scan always comes to its end.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/ascii.h"
#include "config/token.h"
#include "fuzz_support.h"

// Input: a count byte, 1 + count % 8 counted separator sets, then the text.
// Each call takes the next set (an empty set: the rest of the text); after
// the last set, null keeps the current one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  otty::fuzz::ByteReader in(data, size);
  std::vector<std::string> sets(1 + in.u8() % 8);
  for (std::string& set : sets) set = in.counted();
  std::string text = in.rest();
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  const size_t length = std::strlen(buffer.data());
  const char* begin = buffer.data();

  std::string current = sets[0].c_str();
  char* token = otty::next_token(buffer.data(), sets[0].c_str());
  for (size_t call = 1;; ++call) {
    FUZZ_REQUIRE(token != nullptr);
    size_t n = std::strlen(token);
    if (n > 0) {
      FUZZ_REQUIRE(token >= begin && token + n <= begin + length);
      FUZZ_REQUIRE(!otty::is_white(token[0]) && !otty::is_white(token[n - 1]));
      for (char c : current) FUZZ_REQUIRE(std::memchr(token, c, n) == nullptr || c == '\0');
    }
    if (call > length + 2) break;
    const char* next_set = call < sets.size() ? sets[call].c_str() : nullptr;
    if (next_set != nullptr) current = next_set;
    token = otty::next_token(nullptr, next_set);
  }
  // Used up: an empty token on every further call.
  FUZZ_REQUIRE(*token == '\0' && *otty::next_token(nullptr, nullptr) == '\0');
  return 0;
}
