#include "transfer/fast_exchange.h"

#include <cstring>

#include "platform/env_switch.h"
#include "transfer/frame.h"

namespace otty {

namespace {

// The block's last eight bytes: a NUL, so that the sender identification
// has surely ended before it, then the name of the exchange and its version.
constexpr int kMarkAt = kBlockData - 8;
constexpr char kMark[8] = {'\0', 'Z', 'M', 'O', 'D', 'E', 'M', '1'};
thread_local int forced = -1;

}  // namespace

void set_fast_exchange(bool on) { forced = on ? 1 : 0; }

bool fast_exchange_enabled() {
  if (forced >= 0) return forced == 1;
  return env_switch_on("OTTY_FAST_EXCHANGE");
}

void mark_fast_exchange(uint8_t* block0) { std::memcpy(block0 + kMarkAt, kMark, sizeof kMark); }

bool offers_fast_exchange(const uint8_t* block0, int size) {
  return size == kBlockData && std::memcmp(block0 + kMarkAt, kMark, sizeof kMark) == 0;
}

}  // namespace otty
