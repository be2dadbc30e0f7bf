/*
 * Loads EVENT lines from CONFIG.ORV and checks either the last entry they leave in the shared
 * config or the text of the fatal error they cause. Both suites are tables run by one
 * parameterized body each. A row holds the input lines and the result expected from them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "config/config_file.h"
#include "support/home_fixture.h"

namespace otty {
namespace {

struct EventCase {
  std::string lines;  // EVENT lines of CONFIG.ORV
  EventEntry last;    // the last entry they make
  int16_t base;
};

EventEntry entry(char kind, int16_t level, uint16_t day, int16_t start, int16_t end,
                 uint16_t crash = 0, uint16_t dynamic = 0, int16_t bbs_limit = 0) {
  // The 1 is the status, which must be the same in the entry of every row.
  return EventEntry{kind, level, day, start, end, crash, dynamic, 1, bbs_limit};
}

// Spells out all nine fields, so one string comparison covers the whole entry and a failure shows
// which field differs.
std::string show(const EventEntry& e) {
  return std::string(1, e.kind) + " level " + std::to_string(e.level) + " day " +
         std::to_string(e.day) + " " + std::to_string(e.start) + "-" + std::to_string(e.end) +
         " crash " + std::to_string(e.crash) + " dynamic " + std::to_string(e.dynamic) +
         " status " + std::to_string(e.status) + " bbs " + std::to_string(e.bbs_limit);
}

void PrintTo(const EventCase& c, std::ostream* os) { *os << testing::PrintToString(c.lines); }

class EventTest : public HomeTest, public testing::WithParamInterface<EventCase> {};

TEST_P(EventTest, MakesTheEntry) {
  load(GetParam().lines);
  // Calling back() on an empty vector is undefined, so the test has to stop here if no entry was
  // made.
  ASSERT_FALSE(config.events.empty());
  EXPECT_EQ(show(config.events.back()), show(GetParam().last));
  EXPECT_EQ(config.event_base, GetParam().base);
}

// Days run from 1 for SUN to 7 for SAT, with 0 for ALL; times are minutes of the day. The base
// shifts the times and can carry the day along: SAT 23:30 with base 60 is 1410 + 60 = 1470, so
// minute 30 of day 1, while ALL stays 0. Without an end the event lasts an hour, so 23:00 ends at
// 0. A base of 25 hours is reduced to 60 minutes. BBS replaces an earlier BBS-30, but BBS- keeps
// the 30.
INSTANTIATE_TEST_SUITE_P(
    Lines, EventTest,
    testing::Values(
        EventCase{"EVENT A ALL 2:00 4:00\n", entry('A', 0, 0, 120, 240), 0},
        EventCase{"EVENT BASE 1:00\nEVENT A MON 23:30 0:30\n", entry('A', 0, 3, 30, 90), 60},
        EventCase{"EVENT BASE -1\nEVENT A SUN 0:30 2:00\n", entry('A', 0, 7, 1410, 60), -60},
        EventCase{"EVENT A ALL 23:00\n", entry('A', 0, 0, 1380, 0), 0},
        EventCase{"EVENT A SAT 23:30 CRASH\n", entry('A', 0, 7, 1410, 30, 1), 0},
        EventCase{"EVENT X5 FRI 3:00 4:00 DYNAMIC BBS-45\n", entry('X', 5, 6, 180, 240, 0, 1, 45),
                  0},
        EventCase{"EVENT X ALL 3\n", entry('X', 0, 0, 180, 240), 0},
        EventCase{"event a mon 1:00 2:00 bbs\n", entry('A', 0, 2, 60, 120, 0, 0, 60), 0},
        EventCase{"EVENT B ALL 1 2 BBS-30 BBS\n", entry('B', 0, 0, 60, 120, 0, 0, 60), 0},
        EventCase{"EVENT B ALL 1 2 BBS-30 BBS-\n", entry('B', 0, 0, 60, 120, 0, 0, 30), 0},
        EventCase{"EVENT A ALL -0:30 1:00\n", entry('A', 0, 0, 1410, 60), 0},
        EventCase{"EVENT BASE 25\nEVENT A SAT 23:30\n", entry('A', 0, 1, 30, 90), 60},
        EventCase{"EVENT BASE -25\n EVENT A ALL 0:30\n", entry('A', 0, 0, 1410, 30), -60},
        EventCase{"EVENT BASE -1:30\nEVENT Z TUE 1:00 2:00\n", entry('Z', 0, 3, 30, 90), -30}));

struct EventFatalCase {
  std::string lines;
  std::string message;
};

void PrintTo(const EventFatalCase& c, std::ostream* os) { *os << testing::PrintToString(c.lines); }

class EventFatalTest : public HomeTest, public testing::WithParamInterface<EventFatalCase> {};

TEST_P(EventFatalTest, GivesTheMessage) {
  EXPECT_EQ(load_error(GetParam().lines), GetParam().message);
}

// The number counts entries, not EVENT lines: a BASE line in between does not raise it, so the
// second entry is #2. Words are quoted in upper case, and a missing day is quoted as an empty
// word, hence the two spaces.
INSTANTIATE_TEST_SUITE_P(
    Lines, EventFatalTest,
    testing::Values(
        EventFatalCase{"EVENT XA ALL 1:00\n", "Event #1 - external event must have level"},
        EventFatalCase{"EVENT A MOX 1:00\n", "Event #1 - MOX is not a day of the week"},
        EventFatalCase{"EVENT A ALL 1:00\nEVENT BASE 1\nEVENT A MOX 1:00\n",
                       "Event #2 - MOX is not a day of the week"},
        EventFatalCase{"EVENT A ALL 1:00 2:00 FAST\n", "Event #1 - bad modifier: FAST"},
        EventFatalCase{"EVENT A ALL 1:00 2:00 BBS-X\n",
                       "Event #1 - BBS-X modifier has a bad time limit"},
        EventFatalCase{"EVENT A ALL noon\n", "Event #1 - NOON is not a time of day"},
        EventFatalCase{"EVENT A ALL 99999:00\n", "Event #1 - 99999:00 is not a time of day"},
        EventFatalCase{"EVENT BASE noon\n", "Event base - NOON is not a time of day"},
        EventFatalCase{"EVENT\n", "Event #1 -  is not a day of the week"}));

}  // namespace
}  // namespace otty
