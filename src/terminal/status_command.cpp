// S: what the line and the terminal are doing, in a few lines.
#include <string>

#include "platform/port_env.h"
#include "serial/console_io.h"
#include "serial/serial.h"
#include "terminal/line_commands.h"
#include "terminal/options.h"

namespace otty {

namespace {

// Ties one bit of the ModemLines masks to the word printed for it.
struct SignalName {
  ModemSignal signal;
  const char* name;
};
// The table's order is the order on the screen, and a signal without an entry here is never
// reported.
constexpr SignalName kSignals[] = {{kSignalDtr, "DTR"}, {kSignalRts, "RTS"}, {kSignalCts, "CTS"},
                                   {kSignalDsr, "DSR"}, {kSignalDcd, "DCD"}, {kSignalRi, "RI"}};

// Walks kSignals against two masks: known decides whether a signal is named at all, on decides its
// state. With DTR and RTS known and only DTR on, the result is "DTR on RTS off".
std::string modem_lines_text() {
  const ModemLines lines = com_modem_lines();
  std::string text;
  for (const SignalName& s : kSignals) {
    // A signal that cannot be read is left out, since its clear bit in on would otherwise print as
    // "off".
    if ((lines.known & s.signal) == 0) continue;
    text += std::string(text.empty() ? "" : " ") + s.name + ((lines.on & s.signal) ? " on" : " off");
  }
  return text.empty() ? "none that can be read" : text;
}

// Names only what departs from the plain settings, so incoming kAsSent and Enter as kCr add
// nothing.
std::string options_on() {
  const TerminalOptions& o = terminal_options();
  std::string text;
  auto add = [&text](const std::string& item) { text += (text.empty() ? "" : ", ") + item; };
  if (o.local_echo) add("local echo");
  if (o.hex_view) add("hex view");
  if (o.timestamps) add("timestamps");
  if (o.incoming != IncomingEnds::kAsSent) add(std::string("incoming ") + incoming_ends_name(o.incoming));
  if (o.enter != EnterSends::kCr) add(std::string("Enter sends ") + enter_sends_name(o.enter));
  // A delay of 0 means no delay, but prompt 0 is a byte that can be awaited; only a negative
  // prompt means none.
  if (o.pacing.char_delay_ms > 0 || o.pacing.line_delay_ms > 0 || o.pacing.prompt >= 0) {
    add("pacing");
  }
  return text.empty() ? "none" : text;
}

}  // namespace

void command_status() {
  PortSettings settings;
  std::string problem;
  // Flow control and carrier mode are printed from these settings; speed and framing come from the
  // com_ calls.
  read_port_settings(&settings, &problem);
  con_printf("Line: %s%s\n", com_describe().c_str(), com_carrier() ? "" : " (no carrier)");
  con_printf("Speed: %d baud, %s, flow control %s, carrier %s\n", com_current_baud(),
             framing_name(com_framing()).c_str(), settings.flow.c_str(), settings.carrier.c_str());
  con_printf("Modem lines: %s\n", modem_lines_text().c_str());
  con_printf("Bytes: %llu in, %llu out\n", static_cast<unsigned long long>(com_bytes_in()),
             static_cast<unsigned long long>(com_bytes_out()));
  const LogSummary log = log_status();
  // An empty name is the mark of no open log.
  if (log.name.empty()) {
    con_puts("Log: none\n");
  } else {
    con_printf("Log: %s, %llu bytes\n", log.name.c_str(), static_cast<unsigned long long>(log.bytes));
  }
  con_printf("Options on: %s\n", options_on().c_str());
}

}  // namespace otty
