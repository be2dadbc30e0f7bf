/*
 * Cuts a writable text into tokens in place, remembering between calls where it stopped and which
 * separators hold. Callers pass the text once and then null. next_token does this with one scanner
 * per thread, so starting a second text on it abandons the first.
 */
#include "config/token.h"

#include <cstring>

#include "base/ascii.h"

namespace otty {

namespace {

// Writable, because callers may change a token in place; next clears it again before handing it
// out.
thread_local char empty_text[1] = {'\0'};

}  // namespace

bool TokenScanner::is_separator(char c) const {
  return c != '\0' && separators_.find(c) != std::string::npos;
}

char* TokenScanner::next(char* text, const char* separators) {
  if (text != nullptr) position_ = text;
  if (position_ == nullptr) {
    empty_text[0] = '\0';
    return empty_text;
  }
  if (*position_ == '\0') return position_;
  if (separators != nullptr) separators_ = separators;

  char* p = position_;
  while (is_white(*p)) ++p;
  char* start = p;
  while (*p != '\0' && !is_separator(*p)) ++p;
  char* end = p;
  while (end > start && is_white(end[-1])) --end;

  while (is_white(*p)) ++p;
  // At most one separator is used up. In "a,,b" the second comma stays and makes the next token
  // empty.
  if (is_separator(*p)) ++p;
  position_ = p;

  *end = '\0';
  return start;
}

char* next_token(char* text, const char* separators) {
  thread_local TokenScanner scanner;
  return scanner.next(text, separators);
}

}  // namespace otty
