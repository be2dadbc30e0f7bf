// The two entry points of file transfer: a batch received or transmitted
// by one method (Halyxlink, XMODEM, Modem7, YMODEM, ZMODEM or Kermit), with a
// summary line of the files that arrived or were delivered.
#pragma once

#include <string>

#include "config/config.h"

namespace otty {

// Whose names a transmit list holds. The operator may name any path; a
// caller on the line may name only files of the current directory.
enum class NameScope { kAnyPath, kThisDirectory };

// Receives files until the batch ends; the number received. No far end
// may replace OTTY's own files.
int receive_files(TransferMethod method);

// A ZMODEM batch that the far end's sender began while in terminal mode.
int receive_files_started_by_far_end();
// A Kermit batch whose Send-Init arrived in terminal mode, beginning with
// first_bytes; existing files are never replaced.
int receive_kermit_started_by_far_end(const std::string& first_bytes);

// Sends the files the list names: for all but XMODEM items split at
// blanks, commas and semicolons, each a pattern with "*" and "?"; for
// XMODEM the whole text is one name. The number delivered.
int transmit_files(TransferMethod method, const char* list, NameScope scope = NameScope::kAnyPath);

// The terminal loop tells what it last showed from the line: a receiver's
// start request shown there moments before a T starts that T's first block
// at once (the receiver repeats it only every 5 s).
void note_shown_bytes(const unsigned char* bytes, unsigned long n);

// Why a name from the line is refused, or null when it is a plain name of
// the current directory.
const char* remote_name_problem(const char* item);

}  // namespace otty
