// The block receiver: one file into a temporary name of its own, stamped
// with the sender's time and renamed to its final name at the end.
//
// One transfer runs at a time per thread, so the receiver's state is
// per-thread.
#pragma once

#include <cstdint>

#include "config/config.h"
#include "transfer/frame.h"

namespace otty {

constexpr int kNameBuffer = 100;

enum class ReceiveOutcome {
  kFile,           // a file arrived under its final name
  kEmptyFile,      // an announced empty file: nothing arrived, the batch goes on
  kEndOfBatch,     // the sender has no more
  kFailed,         // this file failed; a batch ends here
  kNextFileBegun,  // this file failed because the sender began its next one,
                   // whose block 0 the next receive_file goes on with
  kFastExchange,   // Halyxlink: block 0 offered the fast exchange
                   // (fast_exchange.h), left unanswered for ZMODEM's invitation
};

struct Received {
  ReceiveOutcome outcome = ReceiveOutcome::kFailed;
  // The final name, for kFile; valid until the next receive_file.
  const char* name = nullptr;

  // Whether a batch that receives file after file goes on.
  bool batch_goes_on() const {
    return outcome != ReceiveOutcome::kEndOfBatch && outcome != ReceiveOutcome::kFailed;
  }
};

// Receives one file into "-" + name and renames it to the final name (the
// given name, else the name from block 0, else "UNKNOWN.$$$"), in the
// method's framing (YMODEM: its own block 0; the others: ours).
Received receive_file(const char* name, TransferMethod method);
// A batch that starts forgets a block 0 kept from an earlier one.
void forget_begun_file();
// Files asked for by name (A): a file named otherwise is refused at its
// block 0 and fails the batch. The list as typed (patterns split at blanks,
// commas and semicolons, matched as a transmit list matches them); null: any
// name, as for every other receive.
void accept_only_names(const char* list);
// One of the files OTTY itself reads (configuration, state, node and user
// lists, the configured raw list), named without regard to case.
bool is_own_file(const char* name);

enum class ReplyKind { kAcknowledge, kReject };
enum class BlockCheck { kGood, kBad };

// Sends ACK or the reject byte, with the block number pair unless the
// sender is a plain XMODEM one or nothing has arrived yet.
void send_reply(ReplyKind kind, int32_t block);
// After SOH (or STX) and a valid number pair: reads size (128 or 1024)
// bytes and the check.
BlockCheck receive_block(uint8_t* buffer, int size = kBlockData);

}  // namespace otty
