/*
 * Follows the bytes from the line with a small state machine and notes when a known question goes
 * by; later it judges whether a key sequence from the keyboard answers one. feed writes the time
 * of each question and is_answer only reads it, so bytes must be fed before the keys that may
 * answer them are judged. An answer does not use up its question: further matching keys count
 * until the window has passed.
 */
#include "terminal/query_answers.h"

#include <cstring>

namespace otty {

namespace {

constexpr int64_t kMsPerDay = 86'400'000;
// Bounds params_ when the line sends garbage; the longest entry in kQuestions has two characters.
constexpr size_t kLongestParams = 8;

struct Question {
  QueryWatch::Query query;
  const char* params;
  char final_byte;
};
constexpr Question kQuestions[] = {
    {QueryWatch::kCursorPosition, "6", 'n'}, {QueryWatch::kStatus, "5", 'n'},
    {QueryWatch::kAttributes, "", 'c'},      {QueryWatch::kAttributes, "0", 'c'},
    {QueryWatch::kSecondaryAttributes, ">", 'c'}, {QueryWatch::kSecondaryAttributes, ">0", 'c'},
};

bool digits_and_semicolons(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789;") == std::string_view::npos;
}

// Which question an answer's parameters and final byte answer; kQueries
// for none.
QueryWatch::Query answered(std::string_view params, char final_byte) {
  // A cursor answer needs at least one semicolon: "12;40" with R passes, while a bare ESC [ R
  // stays a key.
  if (final_byte == 'R' && digits_and_semicolons(params) && params.find(';') != params.npos) {
    return QueryWatch::kCursorPosition;
  }
  if (final_byte == 'n' && (params == "0" || params == "3")) return QueryWatch::kStatus;
  if (final_byte == 'c' && params.size() > 1 && params[0] == '?' &&
      digits_and_semicolons(params.substr(1))) {
    return QueryWatch::kAttributes;
  }
  if (final_byte == 'c' && params.size() > 1 && params[0] == '>' &&
      digits_and_semicolons(params.substr(1))) {
    return QueryWatch::kSecondaryAttributes;
  }
  return QueryWatch::kQueries;
}

}  // namespace

QueryWatch& query_watch() {
  static QueryWatch watch;
  return watch;
}

void QueryWatch::feed(const uint8_t* in, size_t n, int64_t now_ms) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = in[i];
    switch (state_) {
      case State::kText: {
        // Text is skipped in one search. i is left on the ESC, and the loop's ++i steps past it to
        // the byte that decides the next state.
        const void* esc = std::memchr(in + i, 0x1B, n - i);
        if (esc == nullptr) return;
        i = static_cast<size_t>(static_cast<const uint8_t*>(esc) - in);
        state_ = State::kAfterEscape;
        break;
      }
      case State::kAfterEscape:
        // A second ESC starts afresh, so ESC ESC [ 6 n is still seen as a question. Parameters are
        // cleared here, before a new sequence can collect any.
        state_ = b == '[' ? State::kCsi : b == 0x1B ? State::kAfterEscape : State::kText;
        params_.clear();
        break;
      case State::kCsi:
        if (b >= 0x40 && b <= 0x7E) {
          // Bytes 0x40 to 0x7E end the sequence and 0x20 to 0x3F are collected. A ninth parameter
          // byte or a control byte drops it, and an ESC among them begins the next one.
          end_sequence(b, now_ms);
        } else if (b >= 0x20 && b <= 0x3F && params_.size() < kLongestParams) {
          params_.push_back(static_cast<char>(b));
        } else {
          state_ = b == 0x1B ? State::kAfterEscape : State::kText;
        }
        break;
    }
  }
}

void QueryWatch::end_sequence(uint8_t final_byte, int64_t now_ms) {
  state_ = State::kText;
  for (const Question& q : kQuestions) {
    if (q.final_byte == final_byte && params_ == q.params) {
      asked_[q.query] = true;
      asked_at_[q.query] = now_ms;
    }
  }
}

bool QueryWatch::is_answer(std::string_view key, int64_t now_ms) const {
  if (key.size() < 3 || key[0] != 0x1B || key[1] != '[') return false;
  // Cuts off ESC [ and the final byte: ESC [ 12;40 R gives "12;40" and 'R'. The size check above
  // keeps size() - 3 from wrapping round.
  const Query q = answered(key.substr(2, key.size() - 3), key.back());
  if (q == kQueries || !asked_[q]) return false;
  int64_t age = now_ms - asked_at_[q];
  // Asked at 86,399,500 and answered at 300, the age is -86,399,200, and a day more makes it 800
  // ms.
  if (age < 0) age += kMsPerDay;  // asked before midnight
  return age <= kWindowMs;
}

}  // namespace otty
