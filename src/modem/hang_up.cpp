#include "modem/hang_up.h"

#include "serial/clock.h"
#include "serial/console_io.h"
#include "serial/serial.h"

namespace otty {

namespace {
constexpr int kDtrLowTenths = 10;
constexpr int kSettleTenths = 20;
}  // namespace

void hang_up() {
  com_drain_output();
  com_set_dtr(false);
  delay(kDtrLowTenths);
  // Where carrier is always taken as present, it cannot be forced off and
  // nothing is wrong.
  if (com_carrier() && com_carrier_has_signal()) con_puts("- \aUnable to force carrier off\a\n");
  com_set_dtr(true);
  delay(kSettleTenths);
  while (com_getc(0) != -1) {
  }
}

}  // namespace otty
