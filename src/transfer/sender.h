// The block sender: one file, or the end of a batch, to a receiver that
// asks for it, in a window of four blocks once the receiver numbers its
// replies.
//
// One transfer runs at a time per thread, so the sender's window is
// per-thread state.
#pragma once

#include <cstdint>

#include "config/config.h"
#include "transfer/frame.h"

namespace otty {

class File;

struct SenderState {
  int32_t next_block = 1;
  int32_t acked_block = -1;
  int32_t last_read_block = 0;
  bool windowed = false;
  int16_t reply_state = 0;
  int16_t error_count = 0;
  int32_t reply_number = 0;
  // The receiver has sent a reply whose complement checked: from then on
  // replies count by their numbers only.
  bool numbered = false;
};
extern thread_local SenderState sender;

// Sends one file by the method's framing (Halyxlink and Modem7 share one;
// XMODEM gives up block 0 for a receiver that refuses it; YMODEM has its
// own block 0 and long blocks). With no name (or an empty one) answers the
// receiver's start request with the end of the batch. 1 when delivered,
// kFarTakesZmodem when a Halyxlink receiver answered block 0 by taking up
// the fast exchange (fast_exchange.h: the batch goes on by ZMODEM), else 0.
constexpr int kFarTakesZmodem = 2;
int send_file(const char* name, TransferMethod method);
// The end of a batch that sent nothing: a receiver that asks within
// start_tenths gets it; when none asks, the wait ends without a message.
int send_batch_end_within(int start_tenths, TransferMethod method);
// Reads data block n (1 = first 128 bytes) of the file and sends it; 0
// when the file cannot be read.
int send_file_block(File& file, int32_t n);
// Puts one block with number n and size data bytes (128 or 1024) on the
// line in the current check mode.
void send_block(const uint8_t* data, int32_t n, int size = kBlockData);
// The last send_file ended so that the batch ends with it: the receiver
// cancelled, or a YMODEM-G stream met an error (that method cannot resend).
bool send_ended_batch();
// Takes every reply byte waiting on the line, without waiting.
void process_replies();
// The receiver's start request, read before the first send_file began (by
// a batch that discards what was waiting): that send_file takes these bytes
// first, as if they had just come. n = 0 forgets them.
void sender_start_request(const uint8_t* bytes, int n);

}  // namespace otty
