// EVENT lines of CONFIG.ORV: the mail system's timetable, checked and
// stored; OTTY never acts on it.
#include <cstring>
#include <optional>
#include <string>

#include "base/ascii.h"
#include "base/format.h"
#include "base/numbers.h"
#include "config/config.h"
#include "config/config_file.h"
#include "config/token.h"

namespace otty {

namespace {

constexpr int kMinutesPerDay = 1440;

// Both parts are kept as read, each only checked to fit 16 bits. A word such as 25:90 therefore
// passes, and the later arithmetic brings it into the day.
struct TimeWord {
  int hours;
  int minutes;
};

// "h:m" or "h" alone; none when the word does not begin with a number.
std::optional<TimeWord> read_time(const char* word) {
  const char* end = nullptr;
  std::optional<int64_t> hours = read_number(word, &end);
  if (!hours || !fits_int16(*hours)) return std::nullopt;
  int64_t minutes = 0;
  // Minutes are optional: "7", "7:" and a colon followed by no number all give 7:00. Only the
  // hours decide whether the word is a time at all.
  if (*end == ':') {
    std::optional<int64_t> m = read_number(end + 1);
    if (m) minutes = *m;
  }
  if (!fits_int16(minutes)) return std::nullopt;
  return TimeWord{static_cast<int>(*hours), static_cast<int>(minutes)};
}

// An event time: a leading minus sign makes the minutes count back too, so
// "-0:30" is half an hour before midnight.
int event_minutes(const char* word, TimeWord t) {
  // The sign is taken from the word and not from t.hours, because "-0" reads as plain 0 and has
  // lost it. "-1:30" gives -60 - 30 = -90.
  return word[0] == '-' ? t.hours * 60 - t.minutes : t.hours * 60 + t.minutes;
}

// Division in C++ rounds towards zero, so 1 is taken off when the signs differ and there is a
// remainder: floor_div(-30, 1440) is 0 - 1 = -1, floor_div(1500, 1440) is 1.
int floor_div(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The index is the stored day number. ALL must stay at 0, since normalise_start leaves day 0 alone
// and counts the named days from 1.
constexpr const char* kDayNames[] = {"ALL", "SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

std::optional<uint16_t> day_number(const char* word) {
  for (uint16_t day = 0; day < 8; ++day) {
    if (std::strcmp(kDayNames[day], word) == 0) return day;
  }
  return std::nullopt;
}

// The base is added to event times as they are parsed, so it acts only on EVENT lines that come
// after it.
bool parse_base(char* word, std::string* error) {
  std::optional<TimeWord> t = read_time(word);
  if (!t) return fail(error, format_text("Event base - %s is not a time of day", word));
  // The remainder keeps the sign: a base may point back into the day before.
  config.event_base = static_cast<int16_t>((t->hours * 60 + t->minutes) % kMinutesPerDay);
  return true;
}

// Brings the start into the day, moving a named day along with it.
void normalise_start(EventEntry* e, int start) {
  // A start of -30 on SUN (1) gives days = -1, start 1410 and day 7, SAT. The remainder is taken
  // twice because % keeps the sign of a negative day.
  int days = floor_div(start, kMinutesPerDay);
  e->start = static_cast<int16_t>(start - days * kMinutesPerDay);
  if (e->day != 0) e->day = static_cast<uint16_t>(((e->day - 1 + days) % 7 + 7) % 7 + 1);
}

bool parse_modifier(EventEntry* e, int n, char* word, std::string* error) {
  if (std::strcmp(word, "DYNAMIC") == 0) {
    e->dynamic = 1;
  } else if (std::strcmp(word, "CRASH") == 0) {
    e->crash = 1;
  } else if (std::strcmp(word, "BBS") == 0) {
    e->bbs_limit = 60;
  } else if (std::strncmp(word, "BBS-", 4) == 0) {
    // "BBS-" without a number leaves the limit as it is, while plain BBS sets 60 and "BBS-15" sets
    // 15.
    if (word[4] == '\0') return true;
    std::optional<int16_t> limit = read_int16(word + 4);
    if (!limit)
      return fail(error, format_text("Event #%d - %s modifier has a bad time limit", n, word));
    e->bbs_limit = *limit;
  } else {
    return fail(error, format_text("Event #%d - bad modifier: %s", n, word));
  }
  return true;
}

// The first character is the kind. Only X reads on: "X5" stores level 5, and a lone X keeps the
// default level.
bool parse_kind(EventEntry* e, int n, const char* word, std::string* error) {
  e->kind = word[0];
  if (e->kind != 'X' || word[1] == '\0') return true;
  std::optional<int16_t> level = read_int16(word + 1);
  if (!level) return fail(error, format_text("Event #%d - external event must have level", n));
  e->level = *level;
  return true;
}

}  // namespace

// The argument is upper-cased whole because the names are compared exactly. Its words come in a
// fixed order: kind, day, start, optional end, modifiers.
bool parse_event(char* argument, std::string* error) {
  upper_case(argument);
  char* first = next_token(argument, ", \t");
  if (std::strcmp(first, "BASE") == 0) return parse_base(next_token(nullptr, nullptr), error);

  EventEntry e;
  // The number this event will have if it is accepted, counted from 1; it serves the messages
  // only.
  const int n = static_cast<int>(config.events.size()) + 1;
  if (!parse_kind(&e, n, first, error)) return false;

  char* word = next_token(nullptr, nullptr);
  std::optional<uint16_t> day = day_number(word);
  if (!day) return fail(error, format_text("Event #%d - %s is not a day of the week", n, word));
  e.day = *day;

  word = next_token(nullptr, nullptr);
  std::optional<TimeWord> start = read_time(word);
  if (!start) return fail(error, format_text("Event #%d - %s is not a time of day", n, word));
  normalise_start(&e, event_minutes(word, *start) + config.event_base);

  word = next_token(nullptr, nullptr);
  int end = e.start + 60;
  // A word that does not read as a time is not used up here: the end stays one hour after the
  // start and the word becomes the first modifier.
  if (std::optional<TimeWord> t = read_time(word)) {
    end = event_minutes(word, *t) + config.event_base;
    word = next_token(nullptr, nullptr);
  }
  // Wraps the end into 0..1439, also from below zero. A start of 1410 with no end gives 1470,
  // stored as 30, so end may be smaller than start.
  e.end = static_cast<int16_t>((end % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay);

  e.status = 1;
  for (; *word != '\0'; word = next_token(nullptr, nullptr)) {
    if (!parse_modifier(&e, n, word, error)) return false;
  }
  // Stored only once every modifier has passed, so a refused line adds no event.
  config.events.push_back(e);
  return true;
}

}  // namespace otty
