// What the two ends tell each other before files move: the Send-Init
// fields (the sender's S packet and the receiver's answer carry the same
// layout) and the agreement reached from both; and the Attribute packet's
// length, date and type.
#pragma once

#include <cstdint>
#include <string>

#include "transfer/kermit/coding.h"
#include "transfer/kermit/packet.h"

namespace otty::kermit {

constexpr int kCapLong = 2;
constexpr int kCapWindows = 4;
constexpr int kCapAttributes = 8;
constexpr int kMaxWindow = 31;
// Controls our data leaves bare (bit n: bytes n and n + 128): all but NUL,
// the mark, ^C (a host's Kermit may take it to cancel), CR (the line end),
// XON and XOFF; DEL and 255 (telnet's IAC) stay prefixed too. A random
// file costs 1.07 characters a byte instead of 1.27 with every control
// prefixed. Once a packet has to go again, every control is prefixed for
// the rest of the session, in case the path acts on one of them.
constexpr uint32_t kBareControls = ~(1u << 0 | 1u << 1 | 1u << 3 | 1u << 13 | 1u << 17 | 1u << 19);

struct InitFields {
  int max_length = 80;  // short packets: the most LEN may say
  int timeout = 5;      // seconds the other end should wait for this one
  int pad_count = 0;
  uint8_t pad_char = 0;
  uint8_t eol = '\r';
  uint8_t control = '#';
  uint8_t eighth_bit = 'N';  // 'Y': will if asked; 'N': will not; else the prefix
  int check_type = 1;
  uint8_t repeat = ' ';  // ' ': none
  int capabilities = 0;
  int window = 1;
  int long_length = 500;  // with kCapLong
};

std::string encode_init(const InitFields& fields);
// Missing or empty fields keep their defaults.
InitFields parse_init(const std::string& data);

// What our end offers; seven_bit asks for 8th-bit prefixing.
InitFields our_offer(bool seven_bit);
// The receiver's answer to an offer: what it asks matched where the
// receiver can.
InitFields answer_to(const InitFields& offer, bool seven_bit);

// The longest packet a receiver asks for at this line speed (0: not
// known): about a second of the line, at least 500 characters. A sender
// whose resend timer runs from its write would otherwise time out while
// its earlier packets still wait to leave, and a damaged packet costs a
// second to send again, not ten.
int longest_packet_at(int bits_per_second);

// Both ends' settings once the S packet and its answer have crossed.
struct Agreement {
  Framing out;           // how our packets go: their line end and padding
  int check_type = 1;
  Prefixes send;         // our prefixes for what we send
  Prefixes receive;      // theirs, for what we receive
  size_t max_packet = 80;  // the most data characters in one of our packets
  int window = 1;
  bool attributes = false;
  int their_timeout = 5;  // seconds to wait for them
};

Agreement agree(const InitFields& ours, const InitFields& theirs);

// The attributes of one file as an A packet carries them.
struct Attributes {
  bool has_length = false;
  uint64_t length = 0;
  int64_t modified = 0;  // Unix seconds; 0: not known
  bool text = false;     // the sender turned its line ends into CR LF
};

std::string encode_attributes(const Attributes& attributes);
Attributes parse_attributes(const std::string& data);

}  // namespace otty::kermit
