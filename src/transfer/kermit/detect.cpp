#include <cstring>

#include "platform/env_switch.h"
#include "transfer/kermit/kermit.h"
#include "transfer/kermit/packet.h"

namespace otty {

namespace {

// The length of a Send-Init: a short packet of at least SEQ TYPE and a
// check, or the mark of a long one.
bool plausible_length(uint8_t c) {
  const int len = kermit::unchar(c);
  return len == 0 || (len >= 3 && len <= kermit::kMaxShortLength);
}

}  // namespace

// MARK, LEN, SEQ 0 (" "), "S": four bytes no terminal output holds by chance.
bool KermitDetector::feed(const uint8_t* bytes, size_t n, size_t* used) {
  for (size_t i = 0; i < n; ++i) {
    if (seen_.empty()) {  // only a mark can begin a packet
      const void* mark = std::memchr(bytes + i, kermit::kMark, n - i);
      if (mark == nullptr) break;
      i = static_cast<size_t>(static_cast<const uint8_t*>(mark) - bytes);
    }
    const uint8_t c = bytes[i];
    if (c == kermit::kMark) {
      seen_.assign(1, static_cast<char>(c));
      continue;
    }
    if (seen_.empty()) continue;
    const size_t at = seen_.size();
    const bool fits = (at == 1 && plausible_length(c)) || (at == 2 && c == ' ') ||
                      (at == 3 && c == 'S');
    if (!fits) {
      seen_.clear();
      continue;
    }
    seen_ += static_cast<char>(c);
    if (seen_.size() == 4) {
      *used = i + 1;
      return true;
    }
  }
  *used = n;
  return false;
}

bool kermit_auto_start_enabled() { return env_switch_on("OTTY_KERMIT_AUTO"); }

}  // namespace otty
