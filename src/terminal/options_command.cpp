// O: the terminal's options, a dialogue like M's: the list with each
// option's state, then one key that toggles or asks, confirmed in one line.
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/numbers.h"
#include "serial/console_io.h"
#include "serial/keyboard.h"
#include "serial/serial.h"
#include "terminal/line_commands.h"
#include "terminal/options.h"
#include "terminal/screen_path.h"

namespace otty {

namespace {

// As last set here; the line raises both when it opens.
bool dtr_on = true;
bool rts_on = true;

const char* on_off(bool on) { return on ? "on" : "off"; }

// A negative prompt means no character is waited for. Once one of the three is set, both delays
// are printed, zeros included: delays 0 and 0 with '>' read "0 ms a character, 0 ms a line, then
// wait for '>'".
std::string pacing_text(const Pacing& p) {
  if (p.char_delay_ms <= 0 && p.line_delay_ms <= 0 && p.prompt < 0) return "none";
  std::string text = std::to_string(p.char_delay_ms) + " ms a character, " +
                     std::to_string(p.line_delay_ms) + " ms a line";
  if (p.prompt >= 0) text += ", then wait for '" + std::string(1, static_cast<char>(p.prompt)) + "'";
  return text;
}

void toggle(bool* option, const char* name) {
  *option = !*option;
  con_printf("%s %s\n", name, on_off(*option));
}

void toggle_echo() { toggle(&terminal_options().local_echo, "Local echo"); }
// The flip comes before screen_resume, which looks at the new value: with the view now off it ends
// a hex line that was under way.
void toggle_hex() {
  toggle(&terminal_options().hex_view, "Hex view");
  screen_resume();
}
void toggle_stamps() { toggle(&terminal_options().timestamps, "Timestamps"); }

void next_incoming() {
  IncomingEnds& e = terminal_options().incoming;
  // Steps 0, 1, 2 and back to 0, as (2 + 1) % 3 is 0. The 3 must keep step with the values of
  // IncomingEnds, or an added one is not reached from here.
  e = static_cast<IncomingEnds>((static_cast<int>(e) + 1) % 3);
  con_printf("Incoming line ends: %s\n", incoming_ends_name(e));
}

void next_enter() {
  EnterSends& e = terminal_options().enter;
  // The same round of three as for incoming ends, with the same tie to the size of the enum.
  e = static_cast<EnterSends>((static_cast<int>(e) + 1) % 3);
  con_printf("Enter sends %s\n", enter_sends_name(e));
}

void toggle_signal(ModemSignal signal, bool* state, const char* name) {
  std::string why;
  // The port is asked for the opposite state first. When it refuses, the reason is shown and
  // *state stays, so the list goes on showing the last state that was accepted.
  if (!com_set_signal(signal, !*state, &why)) {
    con_printf("%s\n", why.c_str());
    return;
  }
  toggle(state, name);
}
void toggle_dtr() { toggle_signal(kSignalDtr, &dtr_on, "DTR"); }
void toggle_rts() { toggle_signal(kSignalRts, &rts_on, "RTS"); }

void ask_framing() {
  con_puts("Framing? ");
  std::string reply;
  if (!con_read_line(&reply)) return;
  Framing framing;
  if (!parse_framing(reply, &framing)) {
    con_puts("A framing is like 8N1 or 7E1: data bits 5-8, parity N E O M S, stop bits 1 or 2\n");
    return;
  }
  std::string why;
  // The port takes the framing before the options record it, so a refused one leaves
  // terminal_options() as it was.
  if (!com_set_framing(framing, &why)) {
    con_printf("%s\n", why.c_str());
    return;
  }
  terminal_options().framing = framing;
  con_printf("Framing %s\n", framing_name(framing).c_str());
}

// "CHAR_MS LINE_MS [PROMPT]": two delays in milliseconds and, optionally, a
// character to wait for after each line.
bool parse_pacing(const std::string& text, Pacing* out) {
  // Words are split at white space, so a space cannot be given as the prompt character.
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  // Each refusal returns before *out is written, so the caller's Pacing changes only on success.
  if (words.size() < 2 || words.size() > 3) return false;
  int delays[2] = {};
  for (int i = 0; i < 2; ++i) {
    const char* end = nullptr;
    const std::optional<int64_t> n = read_number(words[i].c_str(), &end);
    // The number must fill its word, so "10x" is refused. The range is checked on the 64-bit
    // value, before the cast to int could cut it short.
    if (!n || *end != '\0' || *n < 0 || *n > 60'000) return false;
    delays[i] = static_cast<int>(*n);
  }
  // One byte, not one character: a letter that takes two bytes in UTF-8 is refused.
  if (words.size() == 3 && words[2].size() != 1) return false;
  // Going through uint8_t keeps the value in 0 to 255. Where char is signed, byte 0xFF would
  // otherwise become -1, which means no prompt.
  const int prompt = words.size() == 3 ? static_cast<uint8_t>(words[2][0]) : -1;
  *out = Pacing{delays[0], delays[1], prompt};
  return true;
}

void ask_pacing() {
  con_puts("Pacing (ms a character, ms a line, prompt character)? ");
  std::string reply;
  if (!con_read_line(&reply)) return;
  Pacing pacing;
  if (!parse_pacing(reply, &pacing)) {
    con_puts("Pacing is two numbers and maybe a character, like 10 100 or 0 0 >\n");
    return;
  }
  terminal_options().pacing = pacing;
  con_printf("Pacing: %s\n", pacing_text(pacing).c_str());
}

// One key and the function it runs. The key is an upper-case letter, since command_options
// compares it after upper_key.
struct OptionRow {
  int key;
  void (*run)();
};
// list_options prints its rows by hand, so a letter added or changed here needs the same change
// there. The search stops at the first match, so a letter must not appear twice.
constexpr OptionRow kOptions[] = {
    {'E', toggle_echo}, {'X', toggle_hex}, {'T', toggle_stamps}, {'I', next_incoming},
    {'O', next_enter},  {'D', toggle_dtr}, {'R', toggle_rts},    {'F', ask_framing},
    {'P', ask_pacing},
};

void list_options() {
  const TerminalOptions& o = terminal_options();
  con_puts("Options:\n");
  con_printf("E) Local echo      %s\n", on_off(o.local_echo));
  con_printf("X) Hex view        %s\n", on_off(o.hex_view));
  con_printf("T) Timestamps      %s\n", on_off(o.timestamps));
  con_printf("I) Incoming ends   %s\n", incoming_ends_name(o.incoming));
  con_printf("O) Outgoing Enter  %s\n", enter_sends_name(o.enter));
  con_printf("D) DTR             %s\n", on_off(dtr_on));
  con_printf("R) RTS             %s\n", on_off(rts_on));
  // Framing is asked of the serial side rather than read from o, and DTR and RTS come from this
  // file's own flags; the other rows show terminal_options().
  con_printf("F) Framing         %s\n", framing_name(com_framing()).c_str());
  con_printf("P) Pacing          %s\n", pacing_text(o.pacing).c_str());
  con_puts("Pick one: ");
}

}  // namespace

// Other keys ring the bell and are otherwise ignored; Enter, line feed and
// Escape leave everything as it was, and so does the end of input.
void command_options() {
  list_options();
  for (;;) {
    const int key = key_read();
    // A negative key is the end of input; leaving here keeps the loop from ringing the bell for
    // ever.
    if (key < 0) break;
    const int c = upper_key(key);
    if (c == kEnter || c == kLineFeed || c == kEscape) {
      con_puts("\n");
      return;
    }
    for (const OptionRow& row : kOptions) {
      if (row.key == c) {
        con_puts("\n");
        // One key runs one option and the dialogue is over, even when a reply was refused. The new
        // line before it lets the option's question or confirmation start on a line of its own.
        row.run();
        return;
      }
    }
    con_puts("\a");
  }
  con_puts("\n");
}

}  // namespace otty
