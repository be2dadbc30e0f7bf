// Turning the bytes a terminal sends into PC key values: an escape sequence
// of a function or cursor key is one key with character code 0 (its PC scan
// code above), a lone Escape is 27, and a UTF-8 character is its code page
// 437 byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace otty {

struct KeyDecode {
  int value = -1;   // key value; -1 when the bytes make no key (dropped)
  size_t used = 0;  // bytes taken; 0 while the key is not complete yet
};

// Decodes the key at the front of n > 0 bytes. complete: no more bytes are
// coming soon, so a partial sequence is decided with what is there. utf8:
// the terminal sends UTF-8, which becomes code page 437.
KeyDecode decode_key(const uint8_t* bytes, size_t n, bool complete, bool utf8);

}  // namespace otty
