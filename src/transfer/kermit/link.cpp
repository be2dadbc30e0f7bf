#include "transfer/kermit/link.h"

#include <algorithm>
#include <cstring>

#include "serial/clock.h"
#include "serial/console_io.h"
#include "serial/keyboard.h"
#include "serial/serial.h"
#include "transfer/quiet.h"

namespace otty::kermit {

namespace {

// Escape is looked at this often while we wait or write.
constexpr int kSliceTenths = 2;
// Written in pieces no bigger, and only while the line's queue holds less
// than this, so that Escape is seen while a long packet drains.
constexpr size_t kWriteChunk = 1024;
constexpr size_t kQueueRoom = 2048;
constexpr int kLeastLossTenths = 5;
constexpr int kLossPerAnswer = 3;
constexpr int64_t kMostLeavingMs = 60'000;

int hundredths_since(uint32_t then) {
  return static_cast<int>((time_of_day() + kHundredthsPerDay - then) % kHundredthsPerDay);
}

}  // namespace

void Link::preload(const std::string& bytes) { preloaded_ = bytes; }

void Link::apply(const Agreement& agreement) {
  out = agreement.out;
  check_in = agreement.check_type;
  timeout_tenths = agreement.their_timeout * 10;
}

bool Link::still_on() {
  if (stopped_) return false;
  if (!com_carrier()) {
    con_printf("\nLost carrier\n");
    stopped_ = true;
    return false;
  }
  if (operator_abort()) {
    com_purge_output();
    // The purge may have cut a packet short: its line end lets a receiver
    // that reads a line at a time take the Error packet whole.
    put(std::string(1, static_cast<char>(out.eol)));
    stopped_ = true;
    send_error("Aborted by operator");
    con_printf("\nAborted by operator\n");
    return false;
  }
  return true;
}

bool Link::put(const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t done = 0; done < bytes.size();) {
    while (com_output_pending() > kQueueRoom) {
      if (!still_on()) return false;
      wait_until(timer_set(kSliceTenths));
    }
    const size_t n = std::min(kWriteChunk, bytes.size() - done);
    if (!com_write_stream(p + done, n)) {
      if (!stopped_) con_printf("\nThe line takes nothing more\n");
      stopped_ = true;
      return false;
    }
    done += n;
  }
  written_ += bytes.size();
  // A pseudo-terminal or a socket reports an empty queue while much may
  // still wait in it; a quiet line counts only once our output could have
  // left at the line's speed, or a long window's answers look lost. A speed
  // set far below what the line carries (300 on a socket) holds that off a
  // minute at most, and answers soon say how little is left (left_by_now).
  const int ahead = leaving_ms(bytes.size());
  if (ahead > 0) {
    const int64_t so_far = still_leaving() ? timer_remaining_ms(leaving_until_) : 0;
    leave_in_ms(std::min<int64_t>(so_far + ahead, kMostLeavingMs));
  }
  return true;
}

int Link::leaving_ms(uint64_t bytes) const {
  const int baud = com_current_baud();
  if (baud <= 0) return 0;
  return static_cast<int>(std::min<uint64_t>(bytes * 10'000 / static_cast<uint64_t>(baud),
                                             kMostLeavingMs));
}

void Link::leave_in_ms(int64_t ms) {
  leaving_until_ = static_cast<uint32_t>((time_of_day() + (ms + 9) / 10) % kHundredthsPerDay);
  leaving_ = true;
}

void Link::left_by_now(uint64_t written_then) {
  if (!still_leaving()) return;
  const int rest = leaving_ms(written_ - written_then);
  if (rest < timer_remaining_ms(leaving_until_)) leave_in_ms(rest);
}

bool Link::still_leaving() {
  if (leaving_ && timer_expired(leaving_until_)) leaving_ = false;
  return leaving_;
}

bool Link::send(char type, int seq, const std::string& data) {
  if (stopped_) return false;
  last_type_ = type;
  last_seq_ = seq;
  return put(encode_packet(Packet{type, seq, data}, out));
}

void Link::send_error(const std::string& text) {
  // The far end may be reading with the check it agreed or with the first.
  // Some Kermits take an Error packet only with the number they wait for:
  // after our ACK the next, after our NAK the one it names; after a packet
  // of ours, that one if it was lost or the next if it arrived, so both go.
  const bool we_answered = last_type_ == 'Y' || last_type_ == 'N';
  const int seq = last_type_ == 'Y' ? next_seq(last_seq_) : last_seq_;
  put(encode_packet(Packet{'E', seq, text}, out));
  if (last_type_ != 0 && !we_answered) {
    put(encode_packet(Packet{'E', next_seq(last_seq_), text}, out));
  }
  note_far_end_told();  // no other method's cancel bytes after it
}

void Link::show_error(const Packet& packet) {
  std::string text;
  for (char c : packet.data) text += (static_cast<uint8_t>(c) < 32 || c == 127) ? '?' : c;
  con_printf("\nThe far end ended the transfer: %s\n", text.c_str());
}

int Link::loss_tenths() const {
  return std::min(timeout_tenths,
                  std::max(kLeastLossTenths, kLossPerAnswer * answer_ms_ / 100 + 1));
}

void Link::note_answer() {
  if (quiet_before_ms_ > 0) answer_ms_ = std::max(quiet_before_ms_, answer_ms_ * 7 / 8);
}

bool Link::quiet_for(int tenths) {
  quiet_tenths_ += tenths;
  if (quiet_tenths_ < timeout_tenths) return false;
  quiet_tenths_ = 0;
  return true;
}

Got Link::read(Packet* packet, int within_tenths) {
  if (!preloaded_.empty()) {
    const size_t n = std::min(preloaded_.size(), sizeof buffer_);
    std::memcpy(buffer_, preloaded_.data(), n);
    preloaded_.erase(0, n);
    have_ = n;
    at_ = 0;
  }
  const int tenths = within_tenths > 0 ? within_tenths : timeout_tenths;
  uint32_t deadline = timer_set(tenths);
  uint32_t quiet_since = time_of_day();
  bool quiet = false;  // nothing in or out: the far end's turn
  auto arrived = [&] {
    if (!reader_.in_packet()) pending_quiet_ms_ = quiet ? hundredths_since(quiet_since) * 10 : 0;
    quiet = false;
  };
  for (;;) {
    while (at_ < have_) {
      const PacketReader::Result r = reader_.feed(buffer_[at_++], check_in, packet);
      if (r == PacketReader::kPacket) {
        quiet_tenths_ = 0;
        quiet_before_ms_ = pending_quiet_ms_;
        pending_quiet_ms_ = 0;
        return Got::kPacket;
      }
      if (r == PacketReader::kBad) return Got::kBad;
    }
    if (!still_on()) return Got::kStopped;
    have_ = com_read_waiting(buffer_, sizeof buffer_);
    at_ = 0;
    if (have_ > 0) {
      arrived();
      // A long packet at a low speed takes longer than any time-out.
      if (reader_.in_packet()) deadline = timer_set(tenths);
      continue;
    }
    // Our own packet is still leaving: the far end cannot have answered.
    if (com_output_pending() > 0 || still_leaving()) {
      deadline = timer_set(tenths);
      quiet = false;
    } else if (!quiet) {
      quiet = true;
      quiet_since = time_of_day();
    }
    if (timer_expired(deadline)) {
      reader_.reset();
      return Got::kTimeout;
    }
    const int c = com_getc(std::min(kSliceTenths, std::max(1, timer_remaining_ms(deadline) / 100)));
    if (c >= 0) {
      arrived();
      buffer_[0] = static_cast<uint8_t>(c);
      have_ = 1;
    }
  }
}

}  // namespace otty::kermit
