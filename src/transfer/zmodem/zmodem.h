// ZMODEM batches over the serial driver: the receiver (files land in the
// current directory under their file-name part, through a temporary name,
// resumable after a break), the streaming sender, and the detector that
// lets the terminal loop start a receive when the far end begins.
//
//   zmodem_receive                 one batch in; the number of files received
//   zmodem_send                    one batch out; the number delivered
//   zmodem_name_problem            why a name from the far end is refused
//   ZmodemDetector                 "**" ZDLE "B00" / "B01" across reads
//   zmodem_auto_start_enabled      OTTY_ZMODEM_AUTO=off turns auto-start off
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace otty {

// started_by_far_end: the receive began by itself (a start found in the
// text shown), so it never replaces a file: a name in use gets NAME.1 ...
// An empty file arrives as one, unless it stands for a Halyxlink batch's
// announced empty file, which leaves nothing behind and is not counted.
enum class ZmodemEmptyFiles { kKeep, kLeaveNothing };
int zmodem_receive(bool started_by_far_end = false,
                   ZmodemEmptyFiles empty = ZmodemEmptyFiles::kKeep);
int zmodem_send(const std::vector<std::string>& paths);

// Null when name (already reduced to its file-name part) may be written.
const char* zmodem_name_problem(const char* name);

// Finds the start of a ZMODEM sender (ZRQINIT) or receiver (ZRINIT) in
// what the terminal shows, also when a read splits it.
class ZmodemDetector {
 public:
  enum Found { kNothing, kSenderStarts, kReceiverWaits };
  // Scans n bytes; on a find, *used is how many bytes it took (the rest of
  // the read comes after the sequence).
  Found feed(const uint8_t* bytes, size_t n, size_t* used);

 private:
  int state_ = 0;
};

bool zmodem_auto_start_enabled();

}  // namespace otty
