// Quiet after a failure: a far program that has not given up is told to
// stop, and what it still sends is swallowed rather than shown, so that
// binary data cannot fill the screen or wipe the message that matters.
#pragma once

#include "config/config.h"

namespace otty {

// A transfer begins: nothing has failed and the far end has been told
// nothing yet.
void begin_transfer_outcome();
// This transfer failed (or the operator broke it off): it ends quietly.
void note_transfer_failed();
bool transfer_failed();
// The far program has been told to stop (the cancel sequence went out).
void note_far_end_told();

// After a failure: tells the far program to stop, unless it was told
// already (the cancel sequence for XMODEM, YMODEM and ZMODEM, the end of
// the batch for a Halyxlink or Modem7 sender; a Halyxlink receiver gets the
// cancel sequence, which a plain sender takes), then swallows the line's
// input until it has been quiet for 1 s, at most 10 s, or until Escape.
// One line says so when anything was swallowed.
void quiet_after_failure(TransferMethod method, bool sending);

}  // namespace otty
