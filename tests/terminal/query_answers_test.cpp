/*
 * Checks how an answer that the keyboard side delivers is told from a function key that has the
 * same form. The watch is fed the bytes from the line and remembers the questions in them; a key
 * sequence counts as an answer only if it fits a recent question. The first two tests call the
 * watch directly with times in milliseconds since midnight. The last one goes through the screen
 * and key paths, which have to share that knowledge for the answer to reach the line.
 */
#include "terminal/query_answers.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake_platform.h"
#include "serial/serial.h"
#include "terminal/key_path.h"
#include "terminal/screen_path.h"

namespace otty {
namespace {

// The rows cover both conditions: 1999 ms after the question still passes and 2500 ms does not,
// and an answer of another kind is refused even in time.
TEST(QueryWatch, AnswersPassOnlyAfterTheirQuestionAndWithinTwoSeconds) {
  struct Case {
    const char* what;
    std::string from_line;  // sent by the far end at time 0
    int64_t key_after_ms;
    std::string key;
    bool answer;
  } cases[] = {
      {"cursor position", "\x1b[6n", 100, "\x1b[12;40R", true},
      {"cursor position asked 2.5 s ago", "\x1b[6n", 2500, "\x1b[12;40R", false},
      {"modified F3 with no question", "text", 100, "\x1b[1;2R", false},
      {"status", "ab\x1b[5ncd", 0, "\x1b[0n", true},
      {"attributes", "\x1b[c", 1999, "\x1b[?1;2c", true},
      {"attributes, explicit 0", "\x1b[0c", 10, "\x1b[?62;1;2;6;7;8;9c", true},
      {"secondary attributes", "\x1b[>c", 10, "\x1b[>84;0;0c", true},
      {"primary answer to the secondary question", "\x1b[>c", 10, "\x1b[?1;2c", false},
      {"a status answer to the cursor question", "\x1b[6n", 10, "\x1b[0n", false},
      {"F3 after the cursor question", "\x1b[6n", 10, "\x1bOR", false},
      {"an arrow after the cursor question", "\x1b[6n", 10, "\x1b[A", false},
      {"F5 after the status question", "\x1b[5n", 10, "\x1b[15~", false},
      {"colour, not a question", "\x1b[1;31m\x1b[6m", 10, "\x1b[3;1R", false},
  };
  // A new watch for each row, since a question remembered from the row before would let a wrong
  // answer through.
  for (const Case& c : cases) {
    QueryWatch watch;
    const int64_t noon = 12 * 3600 * 1000;
    watch.feed(reinterpret_cast<const uint8_t*>(c.from_line.data()), c.from_line.size(), noon);
    EXPECT_EQ(watch.is_answer(c.key, noon + c.key_after_ms), c.answer) << c.what;
  }
}

TEST(QueryWatch, AQuestionSplitAcrossReadsAndAcrossMidnightIsSeen) {
  QueryWatch watch;
  // Half a second before the day ends: the age of the answer is 500 + 700 = 1200 ms, though its
  // clock value is smaller than the question's.
  const int64_t late = 86'400'000 - 500;
  for (const char* part : {"x\x1b", "[", "6", "n"}) {
    // The first part is two bytes long, the others one; the Escape thus ends one read and the rest
    // of the question follows in three more.
    watch.feed(reinterpret_cast<const uint8_t*>(part), 1 + (part[0] == 'x'), late);
  }
  EXPECT_TRUE(watch.is_answer("\x1b[1;1R", 700));  // 1.2 s later, past midnight
}

// End to end through the screen and key paths: the answer goes to the line
// whole; a function key still sends its NUL.
TEST(QueryWatch, TheKeyPathSendsTheAnswerAndAFunctionKeyItsNul) {
  FakePlatform fake;
  ASSERT_TRUE(com_open(0));
  // Drops whatever opening the line has sent, so that the comparison below sees the key's bytes
  // alone.
  fake.line.take_sent();
  screen_show(reinterpret_cast<const uint8_t*>("\x1b[6n"), 4);
  fake.console.press_sequence("\x1b[24;80R", 0x3D00);
  key_to_line(fake.console.key_take());
  EXPECT_EQ(fake.line.take_sent(), "\x1b[24;80R");
  // The question is now more than two seconds old, so the same press counts as a function key and
  // sends one NUL.
  fake.clock.advance(2100);
  fake.console.press_sequence("\x1b[24;80R", 0x3D00);
  key_to_line(fake.console.key_take());
  EXPECT_EQ(fake.line.take_sent(), std::string(1, '\0'));
  com_close();
}

}  // namespace
}  // namespace otty
