// Dialing one number through a Hayes-compatible modem with verbal replies.
//
// The number goes through the configured dialing rules (Config.dial), full
// stops become the modem's pause comma, and "ATDT<number>\r" is sent. The
// call is judged by carrier alone; the modem's replies only end the wait
// early (no tone, busy, no carrier) or lower the speed (CONNECT 1200).
#pragma once

namespace otty {

// Outcomes of dial.
constexpr int kDialAborted = -1;  // Escape
constexpr int kDialConnected = 0;
constexpr int kDialNoTone = 1;
constexpr int kDialBusy = 2;
constexpr int kDialNoAnswer = 3;
constexpr int kDialNoResponse = 4;

// Dials number at speed (bit/s), printing its progress; hangs up itself
// after every outcome but a connection.
int dial(const char* number, int speed);

// What the outcomes 0 to 4 are called: "Successful", "No dial tone",
// "Busy", "No answer", "No response from modem".
extern const char* const dial_result_text[5];

}  // namespace otty
