// What arrives from the line on its way to the screen: line ends, hex view,
// timestamps, the session log, then the console's code page. With every
// option off and no log open, the bytes go to the console as they came.
#pragma once

#include <cstddef>
#include <cstdint>

namespace otty {

void screen_show(const uint8_t* bytes, size_t n);
// Called while nothing arrives: a hex line that has paused is ended.
void screen_idle();
// A line of our own in the log (where a file transfer took place).
void screen_log_note(const char* text);
// Our own messages were shown: the next byte begins a line. A hex line
// under way is ended when the view has been turned off.
void screen_resume();
// Typed keys shown as they go to the line (local echo), never logged.
void screen_echo(const uint8_t* bytes, size_t n);

}  // namespace otty
