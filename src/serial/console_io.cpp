#include "serial/console_io.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/platform.h"

namespace otty {

void con_printf(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(length) < sizeof small) {
    platform().console->write(std::string_view(small, static_cast<size_t>(length)));
  } else {
    std::vector<char> big(static_cast<size_t>(length) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    platform().console->write(std::string_view(big.data(), static_cast<size_t>(length)));
  }
  va_end(again);
}

void con_puts(const char* text) { platform().console->write(text); }

bool con_read_line(std::string* line) {
  if (!platform().console->read_line(line)) return false;
  if (line->find('\x1b') == std::string::npos) return true;
  line->clear();
  con_puts("\n");
  return false;
}

}  // namespace otty
