// One end of a Kermit session on the serial driver: packets out with the
// agreed framing, packets in with a time-out that runs only while the line
// is quiet, and the tests every wait makes (carrier, Escape: an Error
// packet tells the far end). Both the sender and the receiver hold one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/kermit/init.h"
#include "transfer/kermit/packet.h"

namespace otty::kermit {

enum class Got { kPacket, kTimeout, kBad, kStopped };

class Link {
 public:
  Framing out;       // our packets; check 1 until the S exchange agrees
  int check_in = 1;  // theirs
  int timeout_tenths = 70;

  // Bytes that arrived before the session began (the terminal saw them).
  void preload(const std::string& bytes);
  bool send(char type, int seq, const std::string& data);
  // A packet, or why none: silence for timeout_tenths (or the given
  // tenths), damage, or the session is over (carrier, Escape, the line
  // takes nothing more), with its message shown.
  Got read(Packet* packet, int within_tenths = 0);
  // A quiet line this long means a packet or its answer was lost: a few
  // times the longest wait for the far end's answer lately, at least half
  // a second, at most timeout_tenths.
  int loss_tenths() const;
  // The packet just read answered the last one we sent: how long the line
  // was quiet before it counts as the far end's answer time.
  void note_answer();
  // Adds a time-out of tenths to the quiet time since the last packet;
  // true once that makes a whole timeout_tenths: a retry to count.
  bool quiet_for(int tenths);
  // Bytes written so far; an answer to a packet that ended at written_then
  // says everything up to it has left the line.
  uint64_t written() const { return written_; }
  void left_by_now(uint64_t written_then);
  // Tells the far end the session is over, with text as its reason.
  void send_error(const std::string& text);
  // Shows a received Error packet's text.
  static void show_error(const Packet& packet);
  bool still_on();
  // From here on both ways follow the agreement.
  void apply(const Agreement& agreement);
  int next_seq(int seq) const { return (seq + 1) % kMaxSeq; }

 private:
  bool put(const std::string& bytes);
  // True while what we wrote may still be leaving at the line's speed.
  bool still_leaving();
  int leaving_ms(uint64_t bytes) const;
  void leave_in_ms(int64_t ms);
  PacketReader reader_;
  uint8_t buffer_[4096];
  std::string preloaded_;
  size_t have_ = 0;
  size_t at_ = 0;
  bool stopped_ = false;
  int answer_ms_ = 0;  // the far end's slowest recent answer, decaying
  int pending_quiet_ms_ = 0;  // quiet before the bytes now arriving
  int quiet_before_ms_ = 0;   // ... before the packet just read
  int quiet_tenths_ = 0;
  // When our output has left at the line's speed, for lines that do not
  // say what they still hold.
  uint32_t leaving_until_ = 0;
  bool leaving_ = false;
  uint64_t written_ = 0;
  char last_type_ = 0;  // our last packet, for the number of an Error packet
  int last_seq_ = 0;
};

// The most packets and retries before a session gives up.
constexpr int kMaxRetries = 10;

}  // namespace otty::kermit
