// Copying text into a fixed-size field.
#pragma once

#include <cstddef>
#include <cstring>

namespace otty {

// Copies text into out (size bytes), cut to fit, always NUL-terminated.
inline void copy_text(char* out, size_t size, const char* text) {
  size_t n = strnlen(text, size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace otty
