/*
 * Writes, reads and settles the parameters two Kermit ends exchange, and does the same for a
 * file's attributes. An end builds its fields with our_offer, or with answer_to when it replies to
 * an offer, and encode_init turns them into text. parse_init reads the far end's text and replaces
 * values out of range, which agree relies on when it computes sizes from both sets. The functions
 * share no state; everything passes through their arguments and results.
 */
#include "transfer/kermit/init.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"

namespace otty::kermit {

namespace {

// Leaves out 63 to 95, the characters that stand for controls after a control prefix. The answers
// "Y" and "N" fall in that gap too, so they cannot be mistaken for a prefix.
bool is_prefix_char(uint8_t c) { return (c >= 33 && c <= 62) || (c >= 96 && c <= 126); }

// A long packet carries at most this many data characters, leaving room
// for the header and the longest check.
constexpr int kLongOverhead = 9;

}  // namespace

// Fields are known by position alone, so the order here must match the indexes in parse_init.
std::string encode_init(const InitFields& f) {
  std::string s;
  s += tochar(f.max_length);
  s += tochar(f.timeout);
  s += tochar(f.pad_count);
  s += static_cast<char>(ctl(f.pad_char));
  s += tochar(f.eol);
  s += static_cast<char>(f.control);
  s += static_cast<char>(f.eighth_bit);
  s += static_cast<char>('0' + f.check_type);
  s += static_cast<char>(f.repeat);
  s += tochar(f.capabilities);
  s += tochar(f.window);
  // The long length takes two base-95 digits: 500 is 5 * 95 + 25, sent as "%9".
  s += tochar(f.long_length / 95);
  s += tochar(f.long_length % 95);
  return s;
}

InitFields parse_init(const std::string& data) {
  InitFields f;
  const size_t n = data.size();
  auto at = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
  auto has = [&](size_t i) { return i < n && at(i) != ' '; };
  if (has(0)) f.max_length = unchar(at(0));
  if (has(1)) f.timeout = unchar(at(1));
  if (has(2)) f.pad_count = unchar(at(2));
  if (n > 3) f.pad_char = ctl(at(3));
  if (has(4)) f.eol = static_cast<uint8_t>(unchar(at(4)));
  if (has(5)) f.control = at(5);
  if (has(6)) f.eighth_bit = at(6);
  if (has(7)) f.check_type = at(7) - '0';
  if (n > 8) f.repeat = at(8);
  // The capability list has no fixed length, so later fields are found from its end. With a single
  // byte at 9, the window is at 10 and the long length at 11 and 12; if the text stops early,
  // has() fails and the defaults stay.
  size_t i = 9;
  if (has(i)) f.capabilities = unchar(at(i));
  // More capability bytes follow while the lowest bit is set.
  while (i < n && (unchar(at(i)) & 1) != 0) ++i;
  ++i;
  if (has(i)) f.window = unchar(at(i));
  if (has(i + 1) && has(i + 2)) f.long_length = unchar(at(i + 1)) * 95 + unchar(at(i + 2));
  // The floor of 10 leaves 5 data characters after SEQ, TYPE and a three-character check, which is
  // the least encode_data needs to be sure of progress.
  if (f.max_length < 10 || f.max_length > kMaxShortLength) f.max_length = 80;
  if (f.pad_count < 0 || f.pad_count > 94) f.pad_count = 0;
  if (f.eol < 1 || f.eol > 31) f.eol = '\r';
  if (!is_prefix_char(f.control)) f.control = '#';
  if (f.check_type < 1 || f.check_type > 3) f.check_type = 1;
  if (f.capabilities < 0) f.capabilities = 0;
  if (f.window < 1 || f.window > kMaxWindow) f.window = 1;
  if (f.long_length < 10 || f.long_length > kMaxLongLength) f.long_length = 500;
  return f;
}

InitFields our_offer(bool seven_bit) {
  InitFields f;
  f.max_length = kMaxShortLength;
  f.timeout = 7;
  // "&" demands prefixing because the line drops the 8th bit; "Y" only consents if the far end
  // asks.
  f.eighth_bit = seven_bit ? '&' : 'Y';
  f.check_type = 3;
  f.repeat = '~';
  f.capabilities = kCapLong | kCapWindows | kCapAttributes;
  f.window = kMaxWindow;
  f.long_length = kMaxLongLength;
  return f;
}

int longest_packet_at(int bits_per_second) {
  if (bits_per_second <= 0) return kMaxLongLength;
  // A character costs about ten bits on the line, so 9600 bits per second gives 960, while 1200
  // gives 120 and is raised to 500.
  return std::clamp(bits_per_second / 10, 500, kMaxLongLength);
}

InitFields answer_to(const InitFields& offer, bool seven_bit) {
  InitFields f = our_offer(seven_bit);
  // The check type is echoed because agree falls back to type 1 when the two ends differ.
  f.check_type = offer.check_type;
  // A repeat prefix equal to the control prefix is declined, since a decoder could not tell the
  // two apart.
  f.repeat = is_prefix_char(offer.repeat) && offer.repeat != offer.control ? offer.repeat : ' ';
  if (is_prefix_char(offer.eighth_bit)) {
    f.eighth_bit = 'Y';
  } else if (offer.eighth_bit == 'Y' && seven_bit) {
    f.eighth_bit = '&';
  } else {
    f.eighth_bit = 'N';
  }
  return f;
}

// Each end passes its own fields first. Line end, padding and size limits for our packets come
// from the far end, while each sender's own control prefix governs its data.
Agreement agree(const InitFields& ours, const InitFields& theirs) {
  Agreement a;
  a.out.eol = theirs.eol;
  a.out.pad_count = theirs.pad_count;
  a.out.pad_char = theirs.pad_char;
  a.check_type = ours.check_type == theirs.check_type ? ours.check_type : 1;
  a.out.check_type = a.check_type;
  a.send.control = ours.control;
  a.send.bare_controls = kBareControls;
  // A receiver may read up to its line end: never one inside our data.
  if (theirs.eol < 32) a.send.bare_controls &= ~(1u << theirs.eol);
  a.receive.control = theirs.control;
  uint8_t eighth = 0;
  // One end must name a prefix and the other accept it or name the same one: "&" with "Y" gives
  // "&", but "Y" with "Y" gives none.
  if (is_prefix_char(ours.eighth_bit) &&
      (theirs.eighth_bit == 'Y' || theirs.eighth_bit == ours.eighth_bit)) {
    eighth = ours.eighth_bit;
  } else if (is_prefix_char(theirs.eighth_bit) && ours.eighth_bit == 'Y') {
    eighth = theirs.eighth_bit;
  }
  a.send.eighth_bit = a.receive.eighth_bit = eighth;
  const uint8_t repeat =
      ours.repeat == theirs.repeat && is_prefix_char(ours.repeat) ? ours.repeat : 0;
  a.send.repeat = a.receive.repeat = repeat;
  const int both = ours.capabilities & theirs.capabilities;
  const int check = check_length(a.check_type);
  // LEN also counts SEQ, TYPE and the check, so a limit of 94 with a three-character check leaves
  // 89 for data.
  a.max_packet = static_cast<size_t>(theirs.max_length - 2 - check);
  if ((both & kCapLong) != 0 && theirs.long_length > theirs.max_length) {
    a.max_packet = static_cast<size_t>(theirs.long_length - kLongOverhead);
  }
  // Without the capability on both sides, packets go one at a time; otherwise the smaller window
  // holds.
  a.window = (both & kCapWindows) != 0 ? std::min(ours.window, theirs.window) : 1;
  if (a.window < 1) a.window = 1;
  a.attributes = (both & kCapAttributes) != 0;
  // Kept within 2 to 60 seconds, so a far end that states 0 does not make every wait expire at
  // once.
  a.their_timeout = theirs.timeout < 2 ? 2 : theirs.timeout > 60 ? 60 : theirs.timeout;
  return a;
}

// Each attribute is a tag, a length character and the value. A length of 1500 gives "1$1500" and,
// rounded up to 2 K, "!!2".
std::string encode_attributes(const Attributes& attributes) {
  std::string s;
  auto add = [&](char tag, const std::string& value) {
    s += tag;
    s += tochar(static_cast<int>(value.size()));
    s += value;
  };
  add('"', "B8");
  if (attributes.has_length) {
    add('1', std::to_string(attributes.length));
    add('!', std::to_string((attributes.length + 1023) / 1024));
  }
  if (attributes.modified != 0) {
    const LocalTime t = local_time_of(attributes.modified);
    char date[32];
    std::snprintf(date, sizeof date, "%04d%02d%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    add('#', date);
  }
  return s;
}

namespace {

// "[yy]yymmdd[ hh:mm[:ss]]", local time.
int64_t parse_date(const std::string& v) {
  size_t digits = 0;
  while (digits < v.size() && v[digits] >= '0' && v[digits] <= '9') ++digits;
  // Any other number of digits gives 0, which stands for an unknown date.
  if (digits != 6 && digits != 8) return 0;
  LocalTime t;
  const int year = std::atoi(v.substr(0, digits - 4).c_str());
  // Two-digit years below 70 belong to this century: 24 is 2024, 85 is 1985.
  t.year = digits == 6 ? 1900 + year + (year < 70 ? 100 : 0) : year;
  t.month = std::atoi(v.substr(digits - 4, 2).c_str());
  t.day = std::atoi(v.substr(digits - 2, 2).c_str());
  int h = 0, m = 0, sec = 0;
  // Parts that are absent stay 0, so a date alone means midnight.
  if (digits < v.size()) std::sscanf(v.c_str() + digits, " %d:%d:%d", &h, &m, &sec);
  t.hour = h;
  t.minute = m;
  t.second = sec;
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || h < 0 || h > 23 || m < 0 ||
      m > 59 || sec < 0 || sec > 60)
    return 0;
  return epoch_of_local(t);
}

}  // namespace

Attributes parse_attributes(const std::string& data) {
  Attributes a;
  // Once the exact byte length is seen, a size in K can no longer replace it; if the K size came
  // first, the exact one overwrites it.
  bool exact = false;
  for (size_t i = 0; i + 1 < data.size();) {
    const char tag = data[i];
    const int length = unchar(static_cast<uint8_t>(data[i + 1]));
    // A value running past the end stops the reading, and attributes already read are kept.
    if (length < 0 || i + 2 + static_cast<size_t>(length) > data.size()) break;
    const std::string value = data.substr(i + 2, static_cast<size_t>(length));
    // Moving on before the tag is looked at lets unknown attributes be skipped.
    i += 2 + static_cast<size_t>(length);
    if (tag == '1' && !value.empty()) {
      a.length = std::strtoull(value.c_str(), nullptr, 10);
      a.has_length = exact = true;
    } else if (tag == '!' && !exact && !value.empty()) {
      // has_length stays false here, as a size in K is only rounded.
      a.length = std::strtoull(value.c_str(), nullptr, 10) * 1024;
    } else if (tag == '#') {
      a.modified = parse_date(value);
    } else if (tag == '"') {
      a.text = !value.empty() && value[0] == 'A';
    }
  }
  return a;
}

}  // namespace otty::kermit
