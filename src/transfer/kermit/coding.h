// The data field of Kermit packets: control characters travel as the
// control prefix and a printable stand-in, bytes with the 8th bit set as
// the 8th-bit prefix and their low seven bits (only on a 7-bit line), and
// runs as the repeat prefix, a count and the byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace otty::kermit {

struct Prefixes {
  uint8_t control = '#';
  uint8_t eighth_bit = 0;  // 0: none, bytes go with their 8th bit
  uint8_t repeat = 0;      // 0: none
  // Control bytes that may travel bare (bit n for byte n and n + 128);
  // 0: every control byte is prefixed.
  uint32_t bare_controls = 0;
};

// Encodes from bytes into *out while the encoding stays within capacity
// characters; the number of bytes taken (at least 1 when n > 0 and
// capacity >= 5).
size_t encode_data(const Prefixes& prefixes, const uint8_t* bytes, size_t n, size_t capacity,
                   std::string* out);
// Appends the decoded bytes to *out; false on a prefix with nothing after it.
bool decode_data(const Prefixes& prefixes, const std::string& text, std::string* out);

}  // namespace otty::kermit
