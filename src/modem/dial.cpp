#include "modem/dial.h"

#include <cstring>
#include <string>

#include "config/config.h"
#include "config/system_state.h"
#include "modem/hang_up.h"
#include "serial/clock.h"
#include "serial/console_io.h"
#include "serial/serial.h"

namespace otty {

namespace {

constexpr int kEscape = 27;
constexpr int kAnswerTenths = 1200;
constexpr int kReplyTenths = 10;
constexpr int kReplyMost = 100;
// The modem's command buffer holds less; a longer number is not dialed.
constexpr size_t kNumberMost = 99;
// await_answer's outcome for a voice connection: no carrier test, no hang-up.
constexpr int kVoice = 100;

struct Reply {
  const char* text;
  int outcome;
};
constexpr Reply kReplies[] = {
    {"NO TONE\r", kDialNoTone},
    {"NO DIALTONE\r", kDialNoTone},
    {"NO DIAL TONE\r", kDialNoTone},
    {"BUSY\r", kDialBusy},
    {"NO CARRIER\r", kDialNoAnswer},
    // A modem that waits for the far end in silence says so when it gives up.
    {"NO ANSWER\r", kDialNoAnswer},
};

std::string translate(const char* number) {
  std::string n = number;
  for (const DialTranslation& rule : config.dial) {
    if (n.compare(0, rule.match.size(), rule.match) == 0) {
      n = rule.replacement + n.substr(rule.match.size()) + rule.suffix;
      break;
    }
  }
  for (char& c : n) {
    if (c == '.') c = ',';
  }
  return n;
}

// Waits for carrier or a final reply; the outcome so far.
int await_answer(int* speed) {
  uint32_t deadline = timer_set(kAnswerTenths);
  char reply[kReplyMost + 1];
  while (!timer_expired(deadline) && !com_carrier()) {
    if (key_peek() != -1 && (key_read() & 0xFF) == kEscape) return kDialAborted;
    if (com_gets(reply, kReplyMost, kReplyTenths) == nullptr) continue;
    if (std::strcmp(reply, "VOICE\r") == 0) {
      con_puts("Modem reports voice connection\n");
      return kVoice;
    }
    if (std::strcmp(reply, "CONNECT 1200\r") == 0 && *speed == 2400) {
      *speed = 1200;
      com_set_baud(1200);
      con_puts("Dropped to 1200 baud\n");
    }
    for (const Reply& r : kReplies) {
      if (std::strcmp(reply, r.text) == 0) return r.outcome;
    }
  }
  return kDialConnected;
}

}  // namespace

int dial(const char* number, int speed) {
  std::string n = translate(number);
  if (n.size() > kNumberMost) {
    con_printf("Number too long to dial: %s\n", n.c_str());
    return kDialAborted;
  }
  con_printf("Dialing %s at %d baud\n", n.c_str(), speed);
  if (system_state.dial_blanking != 0) n.assign(n.size(), ' ');
  com_set_baud(speed);
  com_puts("ATDT");
  com_puts(n.c_str());
  com_putc('\r');

  int outcome = await_answer(&speed);
  if (outcome == kVoice) return kDialConnected;
  // Carrier decides, whatever the modem said.
  if (com_carrier()) {
    con_printf("\aConnected at %d baud\n", speed);
    return kDialConnected;
  }
  if (outcome == kDialConnected) outcome = kDialNoResponse;
  hang_up();
  return outcome;
}

const char* const dial_result_text[5] = {"Successful", "No dial tone", "Busy", "No answer",
                                         "No response from modem"};

}  // namespace otty
