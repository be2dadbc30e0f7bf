// The control characters the program gives a meaning to, and the few
// character tests every parser shares. The program works in bytes (the
// C locale), so these are plain ASCII.
#pragma once

#include <cstdint>

namespace otty {

constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kEnter = 0x0D;  // carriage return, as the Enter key gives it
constexpr uint8_t kCtrlZ = 0x1A;  // ends a DOS text file
constexpr uint8_t kEscape = 0x1B;

constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// A key value's character code, upper-cased (the scan code is dropped).
constexpr int upper_key(int key) {
  return static_cast<unsigned char>(ascii_upper(static_cast<char>(key & 0xFF)));
}

// Upper-cases text in place; gives text.
inline char* upper_case(char* text) {
  for (char* p = text; *p != '\0'; ++p) *p = ascii_upper(*p);
  return text;
}

// What the token scanner trims: blank, tab and line feed. Carriage return
// is deliberately not white space: the line readers remove it with the line
// end.
constexpr bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n'; }
// White space as the C library knows it, which a number may follow.
constexpr bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace otty
