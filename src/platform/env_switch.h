// On/off switches in the environment (OTTY_ZMODEM_AUTO, OTTY_KERMIT_AUTO,
// OTTY_FAST_EXCHANGE): unset or empty is on; off, no or 0 in any case is off.
// Other values are refused at start, before any reader asks.
#pragma once

namespace otty {

bool env_switch_on(const char* name);

}  // namespace otty
