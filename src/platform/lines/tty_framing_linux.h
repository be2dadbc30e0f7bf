// A framing as the termios bits of a Linux tty: CSIZE, PARENB, PARODD,
// CMSPAR (mark and space parity) and CSTOPB.
#pragma once

#include <termios.h>

#include "base/framing.h"

namespace otty {

// Sets the framing bits of mode->c_cflag, leaving the others alone.
void frame_termios(const Framing& framing, termios* mode);

}  // namespace otty
