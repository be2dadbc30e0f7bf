/*
 * Turns received bytes into what the screen shows, in steps that append to the caller's string and
 * leave clearing it to the caller. map_line_ends keeps nothing between calls, while HexView and
 * Timestamps remember an unfinished line, so a line may be split over several feeds. Their output
 * depends on the calls coming in the order of arrival.
 */
#include "terminal/screen_filters.h"

#include <cstdio>
#include <cstring>

namespace otty {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int64_t kMsPerDay = 86'400'000;

bool printable(uint8_t b) { return b >= 0x20 && b < 0x7F; }

}  // namespace

void map_line_ends(IncomingEnds ends, const uint8_t* in, size_t n, std::string* out) {
  const char* p = reinterpret_cast<const char*>(in);
  const char* end = p + n;
  if (ends == IncomingEnds::kAsSent) {
    out->append(p, n);
    return;
  }
  // Only this byte is replaced and the other passes as it is, so CR LF under kCrToCrLf comes out
  // as CR LF LF.
  const char mapped = ends == IncomingEnds::kCrToCrLf ? '\r' : '\n';
  while (p < end) {
    const auto* hit = static_cast<const char*>(std::memchr(p, mapped, static_cast<size_t>(end - p)));
    if (hit == nullptr) {
      out->append(p, end);
      break;
    }
    out->append(p, hit);
    out->append("\r\n");
    p = hit + 1;
  }
}

void HexView::feed(const uint8_t* in, size_t n, int64_t now_ms, std::string* out) {
  if (n == 0) return;
  // A pause before these bytes must end the old line first; last_ms_ still holds the time of the
  // previous feed.
  tick(now_ms, out);
  out->reserve(out->size() + n * 5 + kPerLine * 4);  // a line of 16 takes 66
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = in[i];
    const char hex[3] = {kHexDigits[b >> 4], kHexDigits[b & 0xF], ' '};
    out->append(hex, 3);
    text_[count_++] = printable(b) ? static_cast<char>(b) : '.';
    if (count_ == kPerLine) finish(out);
  }
  last_ms_ = now_ms;
}

bool HexView::tick(int64_t now_ms, std::string* out) {
  int64_t gap = now_ms - last_ms_;
  if (gap < 0) gap += kMsPerDay;  // a clock of the day, past midnight
  // An empty line is not due however long the gap, so a quiet line yields no blank rows.
  if (count_ == 0 || gap < kPauseMs) return false;
  finish(out);
  return true;
}

// The characters line up under a full line's, whatever the count.
void HexView::finish(std::string* out) {
  if (count_ == 0) return;
  // Five bytes take 15 columns and get 3 * 11 + 1 = 34 spaces; a full line takes 48 and gets 1.
  // Both put the characters after column 49.
  out->append(static_cast<size_t>(3 * (kPerLine - count_) + 1), ' ');
  out->append(text_, static_cast<size_t>(count_));
  out->push_back('\n');
  count_ = 0;
}

// 3,723,004 gives s = 3723 and "01:02:03.004". The % 24 keeps the hours to two digits, so the text
// fits its buffer.
std::string time_stamp(uint32_t ms_of_day) {
  char text[16];
  const unsigned s = ms_of_day / 1000;
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", s / 3600 % 24, s / 60 % 60, s % 60,
                ms_of_day % 1000);
  return text;
}

void Timestamps::feed(const char* in, size_t n, uint32_t ms_of_day, std::string* out) {
  const char* p = in;
  const char* end = in + n;
  std::string stamp;
  while (p < end) {
    // The stamp waits for the first byte of a line, so input ending in LF leaves no stamp hanging,
    // and the time is that of the line's first bytes.
    if (at_line_start_) {
      // Made at most once a call: all lines begun in one feed carry the same time.
      if (stamp.empty()) stamp = time_stamp(ms_of_day) + " ";
      out->append(stamp);
      at_line_start_ = false;
    }
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (lf == nullptr) {
      out->append(p, end);
      break;
    }
    out->append(p, lf + 1);
    at_line_start_ = true;
    p = lf + 1;
  }
}

}  // namespace otty
