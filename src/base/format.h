// printf-style formatting into a string, for messages handed back as values.
#pragma once

#include <cstdarg>
#include <string>
#include <utility>

namespace otty {

std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_text_v(const char* format, va_list args);

// Hands a message back: puts it in *error and gives false.
inline bool fail(std::string* error, std::string message) {
  *error = std::move(message);
  return false;
}

}  // namespace otty
