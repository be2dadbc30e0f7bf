// How two OTTYs move a Halyxlink batch faster than its window of four
// 128-byte blocks allows: the sender marks its block 0 in bytes that are
// unused (past the sender identification's NUL, which every receiver stops
// at); a receiver that knows the mark answers with ZMODEM's invitation in
// place of ACK 0, and the rest of the batch, this file included, travels
// by ZMODEM. A receiver that does not know it acknowledges block 0 as
// always and the batch goes on as before, at once. OTTY_FAST_EXCHANGE=off
// sends no mark and answers none.
#pragma once

#include <cstdint>

namespace otty {

bool fast_exchange_enabled();
// This thread's end takes part (true) or acts as an OTTY from before the
// fast exchange (false) whatever the environment says: for tests that run
// both ends in one process.
void set_fast_exchange(bool on);
// Marks a Halyxlink block 0 (128 bytes) built by pack_info_block.
void mark_fast_exchange(uint8_t* block0);
// Whether a block 0 of size bytes carries the mark.
bool offers_fast_exchange(const uint8_t* block0, int size);

}  // namespace otty
