// Console streams: formatted messages out, reply lines in.
#pragma once

#include <cstddef>
#include <string>

namespace otty {

// printf-style message on the console; "\n" reaches a terminal as CR LF.
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void con_puts(const char* text);
// A typed reply line without its line feed (the whole line: callers cut it
// to their buffers). False when the operator's input has ended, and when he
// pressed Escape: a reply so left changes nothing.
bool con_read_line(std::string* line);

}  // namespace otty
