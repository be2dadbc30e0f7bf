// Ending a call: DTR dropped for a second, then raised again.
#pragma once

namespace otty {

// Lets queued output go (15 s at most), drops DTR and RTS for 1 s, warns
// when carrier stays, raises them, waits 2 s and discards what arrived.
void hang_up();

}  // namespace otty
