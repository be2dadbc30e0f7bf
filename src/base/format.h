// printf-style formatting into a string, for messages handed back as values.
#pragma once

#include <cstdarg>
#include <string>

namespace otty {

std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_text_v(const char* format, va_list args);

}  // namespace otty
