#include "platform/lines/tty_framing_linux.h"

namespace otty {

namespace {

struct ParityBits {
  char parity;
  tcflag_t bits;
};
// Sticky parity (CMSPAR) sends PARODD's sense as a fixed bit: set is mark.
constexpr ParityBits kParities[] = {
    {'N', 0},
    {'E', PARENB},
    {'O', PARENB | PARODD},
    {'M', PARENB | CMSPAR | PARODD},
    {'S', PARENB | CMSPAR},
};
constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};

}  // namespace

void frame_termios(const Framing& framing, termios* mode) {
  tcflag_t& c = mode->c_cflag;
  c &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  c |= kSizes[framing.data_bits >= 5 && framing.data_bits <= 8 ? framing.data_bits - 5 : 3];
  for (const ParityBits& p : kParities) {
    if (p.parity == framing.parity) c |= p.bits;
  }
  if (framing.stop_bits == 2) c |= CSTOPB;
}

}  // namespace otty
