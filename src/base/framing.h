// A serial line's character frame: data bits, parity and stop bits, written
// as "8N1", "7E1", "8N2" or "7M1".
#pragma once

#include <string>
#include <string_view>

namespace otty {

struct Framing {
  int data_bits = 8;  // 5 .. 8
  char parity = 'N';  // N none, E even, O odd, M mark, S space
  int stop_bits = 1;  // 1 or 2

  bool operator==(const Framing&) const = default;
};

// Three characters, case ignored: data bits 5-8, parity N E O M S, stop bits
// 1 or 2. False, leaving *out as it was, for anything else.
bool parse_framing(std::string_view text, Framing* out);

// "8N1" and the like.
std::string framing_name(const Framing& framing);

}  // namespace otty
