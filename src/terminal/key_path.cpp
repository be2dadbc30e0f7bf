#include "terminal/key_path.h"

#include <cstdint>
#include <string>

#include "base/ascii.h"
#include "serial/serial.h"
#include "platform/platform.h"
#include "terminal/options.h"
#include "terminal/query_answers.h"
#include "terminal/screen_path.h"

namespace otty {

void key_to_line(int key_value) {
  const TerminalOptions& o = terminal_options();
  const int c = key_value & 0xFF;
  if (c == 0) {
    const std::string sequence = platform().console->key_sequence();
    if (!sequence.empty() &&
        query_watch().is_answer(sequence, platform().clock->ms_of_day())) {
      com_write(reinterpret_cast<const uint8_t*>(sequence.data()), sequence.size());
      return;
    }
  }
  if (c == kEnter && o.enter != EnterSends::kCr) {
    com_puts(enter_bytes(o.enter));
  } else {
    com_putc(c);  // not echoed unless asked: the far end shows what it got
  }
  if (o.local_echo) {
    // Enter shown as a new line, whatever it sends.
    const uint8_t shown[2] = {static_cast<uint8_t>(c), '\n'};
    screen_echo(shown, c == kEnter ? 2 : 1);
  }
}

}  // namespace otty
