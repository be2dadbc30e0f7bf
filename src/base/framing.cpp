/*
 * Turns a three-character frame such as 7E1 into its fields and back, one character for each
 * field.
 */
#include "base/framing.h"

#include <cstring>

namespace otty {

bool parse_framing(std::string_view text, Framing* out) {
  if (text.size() != 3) return false;
  const char data = text[0];
  char parity = text[1];
  const char stop = text[2];
  if (parity >= 'a' && parity <= 'z') parity = static_cast<char>(parity - 'a' + 'A');
  // strchr also finds the NUL that ends the set, so a NUL parity has to be refused separately.
  if (data < '5' || data > '8' || std::strchr("NEOMS", parity) == nullptr || parity == '\0' ||
      (stop != '1' && stop != '2')) {
    return false;
  }
  *out = Framing{data - '0', parity, stop - '0'};
  return true;
}

std::string framing_name(const Framing& framing) {
  return std::string{static_cast<char>('0' + framing.data_bits), framing.parity,
                     static_cast<char>('0' + framing.stop_bits)};
}

}  // namespace otty
