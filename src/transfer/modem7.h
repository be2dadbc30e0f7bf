// The Modem7 filename exchange that precedes each file of a Modem7 batch.
//
// The receiver asks with NAK; the sender answers ACK and sends the name as
// an 11-character field (8 name, 3 extension, blank-filled, upper case), one
// character per ACK, closed by SUB; the receiver returns a checksum of the
// field (26 for the SUB plus the characters), which the sender confirms with
// ACK or rejects with "u". EOT instead of a name ends the batch.
#pragma once

#include <string>
#include <string_view>

namespace otty {

// The received name (in a buffer valid until the next call), or null at the
// end of the batch, on failure, lost carrier or Escape. Names that could
// reach outside the current directory are refused like a failed exchange.
const char* receive_filename();

// Offers the file-name part of name. 1 when the receiver confirmed the
// checksum, 0 otherwise. asked: the receiver's request has come already.
int send_filename(const char* name, bool asked = false);

// Answers the receiver's next request with EOT (gives up after 10 s).
void send_batch_end();

// How a byte is shown in line-noise reports: "NUL", "SP", "A", "DEL", "c3h".
const char* control_name(int byte);

// The 11-character field for a name (its drive and directory dropped).
std::string modem7_field(std::string_view name);
// The checksum of a field as both sides compute it.
int modem7_checksum(std::string_view field);
// The name a receiver builds from the collected characters, or "" when that
// name is not a plain file name of the current directory.
std::string modem7_name(std::string_view collected);

}  // namespace otty
