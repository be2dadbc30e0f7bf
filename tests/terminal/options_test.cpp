/*
 * Checks the in=/out= mapping list parser and the calls that open, write and close the session
 * log. The parser runs from a table of lists and expected options. The log calls take no handle,
 * so there is one log for the whole process, and the log test has to close it before it opens the
 * next file. It works on real files in a temporary directory.
 */
#include "terminal/options.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake_platform.h"
#include "support/temp_dir.h"

namespace otty {
namespace {

// A refused list leaves both options at their defaults: "out=lf,in=crlf" has a good first item,
// yet enter stays kCr. With a repeated key the last item wins, a trailing comma is accepted, and
// upper case is refused.
TEST(ParseMap, TakesEachItemAndRefusesTheListOnOneBadItem) {
  struct Case {
    const char* list;
    bool ok;
    IncomingEnds incoming;
    EnterSends enter;
  } cases[] = {
      {"", true, IncomingEnds::kAsSent, EnterSends::kCr},
      {"in=cr-crlf", true, IncomingEnds::kCrToCrLf, EnterSends::kCr},
      {"out=crlf,in=lf-crlf", true, IncomingEnds::kLfToCrLf, EnterSends::kCrLf},
      {"in=cr-crlf,in=asis,out=lf", true, IncomingEnds::kAsSent, EnterSends::kLf},
      {"out=lf,in=crlf", false, IncomingEnds::kAsSent, EnterSends::kCr},
      {"out=lf,", true, IncomingEnds::kAsSent, EnterSends::kLf},
      {"IN=CR-CRLF", false, IncomingEnds::kAsSent, EnterSends::kCr},
  };
  for (const Case& c : cases) {
    // Fresh options for each row, so that a value set by one list cannot pass for the result of
    // the next.
    TerminalOptions options;
    std::string error;
    EXPECT_EQ(parse_map(c.list, &options, &error), c.ok) << c.list;
    EXPECT_EQ(options.incoming, c.incoming) << c.list;
    EXPECT_EQ(options.enter, c.enter) << c.list;
    if (!c.ok) {
      EXPECT_NE(error.find("is none of in=asis"), std::string::npos) << error;
    }
  }
}

TEST(SessionLog, AppendsCountsAndClosesWithItsSummary) {
  FakePlatform fake;
  TempDir dir;
  EXPECT_EQ(default_log_name().size(), std::string("otty-20261216-120000.log").size());
  EXPECT_EQ(default_log_name().substr(0, 9), "otty-2026");
  // Seven bytes are there beforehand, so the summary's 6 shows that only this session's bytes are
  // counted, not the file's 13.
  dir.write("old.log", "before\n");
  std::string error;
  ASSERT_TRUE(log_open("old.log", &error)) << error;
  EXPECT_TRUE(log_write(reinterpret_cast<const uint8_t*>("after\n"), 6, &error));
  LogSummary closed = log_close();
  EXPECT_EQ(closed.name, "old.log");
  EXPECT_EQ(closed.bytes, 6u);
  EXPECT_EQ(dir.read("old.log"), "before\nafter\n");
  EXPECT_FALSE(log_is_open());

  ASSERT_TRUE(log_open("new.log", &error)) << error;
  log_close();
  EXPECT_EQ(dir.read("new.log"), "");
  // A directory cannot be opened for writing; the failed open must not leave the log marked as
  // open.
  EXPECT_FALSE(log_open(".", &error));
  EXPECT_EQ(error.substr(0, 15), "Cannot log to .");
  EXPECT_FALSE(log_is_open());
  dir.make_fifo("pipe.log");  // no reader: refused at once, not waited on
  EXPECT_FALSE(log_open("pipe.log", &error));
  EXPECT_EQ(error, "Cannot log to pipe.log: Invalid argument");
}

}  // namespace
}  // namespace otty
