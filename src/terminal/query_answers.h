// The far end's questions to the terminal and the console's answers: a
// board asks for the cursor position (ESC [ 6 n), the status (ESC [ 5 n)
// or the attributes (ESC [ c, ESC [ > c); the operator's terminal answers
// on our keyboard, where the answer looks like a function key. An escape
// sequence from the keyboard is taken as an answer, and goes to the line
// as it is, when the far end asked the matching question within kWindowMs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace otty {

class QueryWatch {
 public:
  static constexpr int64_t kWindowMs = 2000;
  enum Query { kCursorPosition, kStatus, kAttributes, kSecondaryAttributes, kQueries };

  // Bytes from the line; times are milliseconds of the day. A question
  // split between two calls is still seen.
  void feed(const uint8_t* in, size_t n, int64_t now_ms);
  // Whether the key's bytes answer a question asked within kWindowMs.
  bool is_answer(std::string_view key, int64_t now_ms) const;

 private:
  void end_sequence(uint8_t final_byte, int64_t now_ms);

  enum class State : uint8_t { kText, kAfterEscape, kCsi };
  State state_ = State::kText;
  std::string params_;
  bool asked_[kQueries] = {};
  int64_t asked_at_[kQueries] = {};
};

// The one watch of the terminal, fed by the screen path.
QueryWatch& query_watch();

}  // namespace otty
