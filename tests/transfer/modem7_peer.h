// Scripted Modem7 peers on the fake line: a sender that offers one field
// and a receiver that takes one, each with a few ways to misbehave.
#pragma once

#include <string>
#include <string_view>

#include "platform/fake_platform.h"

namespace otty {

constexpr char kPeerEot = 0x04;
constexpr char kPeerAck = 0x06;
constexpr char kPeerNak = 0x15;
constexpr char kPeerSub = 0x1A;

inline int field_sum(std::string_view field) {
  int sum = 0x1A;
  for (char c : field) sum += static_cast<unsigned char>(c);
  return sum & 0xFF;
}

// Answers each NAK with ACK and the field, one character per ACK, then SUB;
// confirms a matching checksum with ACK.
struct Modem7SenderPeer {
  std::string field;
  int delay_ms = 10;
  int restart_after = -1;  // on the first offer, "u" after this many characters
  bool nak_first_sum = false;
  int offers = 0;
  bool confirmed = false;

  void attach(FakeLine& line) {
    line.on_send = [this](FakeLine& l, std::string_view chunk) {
      for (char c : chunk) on_byte(l, c);
    };
  }

 private:
  enum { kIdle, kSending, kAwaitSum } state_ = kIdle;
  size_t pos_ = 0;

  void on_byte(FakeLine& l, char c) {
    if (state_ == kAwaitSum) {
      const bool good = static_cast<unsigned char>(c) == field_sum(field);
      if (good && !(nak_first_sum && offers == 1)) {
        l.inject(std::string(1, kPeerAck), delay_ms);
        confirmed = true;
      } else {
        l.inject(std::string(1, kPeerNak), delay_ms);
      }
      state_ = kIdle;
    } else if (c == kPeerNak && state_ == kIdle) {
      ++offers;
      l.inject(std::string(1, kPeerAck) + field[0], delay_ms);
      pos_ = 1;
      state_ = kSending;
    } else if (c == kPeerAck && state_ == kSending) {
      if (offers == 1 && static_cast<int>(pos_) == restart_after) {
        l.inject("u", delay_ms);
        state_ = kIdle;
      } else if (pos_ < field.size()) {
        l.inject(std::string(1, field[pos_++]), delay_ms);
      } else {
        l.inject(std::string(1, kPeerSub), delay_ms);
        state_ = kAwaitSum;
      }
    }
  }
};

// Requests a name with NAK, acknowledges each character, answers SUB with
// the checksum, and starts again on "u".
struct Modem7ReceiverPeer {
  int delay_ms = 10;
  int nak_at = -1;  // on the first offer, NAK instead of ACK here
  bool wrong_first_sum = false;
  std::string got;  // the last field taken
  int requests = 0;
  bool done = false;

  void attach(FakeLine& line) {
    line.on_send = [this](FakeLine& l, std::string_view chunk) {
      for (char c : chunk) on_byte(l, c);
    };
  }
  void request(FakeLine& line) {
    ++requests;
    got.clear();
    line.inject(std::string(1, kPeerNak), delay_ms);
  }

 private:
  bool expect_start_ = true;

  void on_byte(FakeLine& l, char c) {
    if (c == 'u') {
      expect_start_ = true;
      request(l);
    } else if (expect_start_ && c == kPeerAck) {
      expect_start_ = false;
    } else if (c == kPeerSub) {
      const bool spoil = wrong_first_sum && requests == 1;
      l.inject(std::string(1, static_cast<char>(field_sum(got) + (spoil ? 1 : 0))), delay_ms);
    } else if (c == kPeerAck) {
      done = true;
    } else if (!expect_start_) {
      got.push_back(c);
      if (requests == 1 && static_cast<int>(got.size()) == nak_at) {
        l.inject(std::string(1, kPeerNak), delay_ms);
      } else {
        l.inject(std::string(1, kPeerAck), delay_ms);
      }
    }
  }
};

}  // namespace otty
