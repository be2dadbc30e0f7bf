// Kermit batches over the serial driver: the receiver (files land in the
// current directory under their file-name part, through a temporary name),
// the sender (long packets and sliding windows when the far end offers
// them), and the detector that lets the terminal loop start a receive when
// the far end's sender begins.
//
//   kermit_receive               one batch in; the number of files received
//   kermit_send                  one batch out; the number delivered
//   KermitDetector               a Send-Init packet across reads
//   kermit_auto_start_enabled    OTTY_KERMIT_AUTO=off turns auto-start off
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace otty {

struct KermitOptions {
  bool seven_bit = false;  // the line passes 7 bits: ask for 8th-bit prefixes
  // Started by the far end: an existing file is never replaced; the file
  // takes the first free name instead.
  bool keep_existing = false;
  // Bytes of the far end's first packet that the terminal already read.
  std::string first_bytes;
};

int kermit_receive(const KermitOptions& options = {});
int kermit_send(const std::vector<std::string>& paths, const KermitOptions& options = {});

// Finds a Send-Init packet (MARK, a length, sequence 0, "S") in what the
// terminal shows, also when a read splits it.
class KermitDetector {
 public:
  // Scans n bytes; true on a find, with *used the bytes it took and
  // packet_start() the packet's bytes so far.
  bool feed(const uint8_t* bytes, size_t n, size_t* used);
  const std::string& packet_start() const { return seen_; }

 private:
  std::string seen_;
};

bool kermit_auto_start_enabled();

}  // namespace otty
