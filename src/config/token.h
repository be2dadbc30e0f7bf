// The one token scanner every parser of the system uses.
//
// Unlike a plain tokenizer it never runs dry (a used-up text gives an empty
// token on every call), it trims blanks, tabs and line feeds around each
// token, and two separators in a row give an empty token, which parsers take
// as the end of their text. It cuts tokens out of the text in place by
// writing NUL bytes into it.
#pragma once

#include <string>

namespace otty {

// A scan in progress. Parsers that must interleave two scans keep their own.
class TokenScanner {
 public:
  // text: starts a new scan over this writable text; null goes on with the
  // current one. separators: becomes the separator set, unless null or the
  // text is used up. An empty set makes the token the whole trimmed rest.
  // The result is never null; it points into the scanned text.
  char* next(char* text, const char* separators);

 private:
  bool is_separator(char c) const;

  char* position_ = nullptr;
  std::string separators_;
};

// The program-wide scan (one per thread, so that two ends of a transfer can
// run side by side in a test).
char* next_token(char* text, const char* separators);

}  // namespace otty
