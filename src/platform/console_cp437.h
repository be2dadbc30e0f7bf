// Code page 437, the PC's character set, to and from Unicode: received bytes
// are shown as the PC showed them, typed characters go out as PC bytes.
#pragma once

#include <cstdint>
#include <string_view>

namespace otty {

// The UTF-8 text that shows byte b as a PC screen would. NUL, BEL, BS, TAB,
// LF, CR and ESC come back unchanged, so that the far end's cursor and
// colour sequences still work; so do the printable ASCII characters.
std::string_view cp437_to_utf8(uint8_t b);

// The PC byte of a Unicode code point, or -1 when code page 437 has none.
int cp437_from_unicode(uint32_t code_point);

}  // namespace otty
