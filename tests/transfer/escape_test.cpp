// Far ends that would hold the keyboard: whatever one sends or withholds,
// Escape breaks every method off within half a second, says so once, and
// a second Escape ends the swallowing of what the far end still sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "config/config.h"
#include "platform/fake_platform.h"
#include "serial/serial.h"
#include "support/temp_dir.h"
#include "transfer/batch.h"
#include "transfer/zmodem/frame.h"

namespace otty {
namespace {

constexpr int64_t kEscapeAt = 2000;
constexpr int64_t kSecondEscapeAt = 2300;
constexpr int64_t kActWithin = 500;

// A ZMODEM header as a far sender would put it on the line.
std::string zmodem_start() {
  ZmEncoder out;
  out.hex_header(ZmHeader::at(kZRqInit, 0));
  return out.take();
}

std::string zfile_header() {
  ZmEncoder out;
  out.binary_header(ZmHeader::flags(kZFile, kZcBin), true);
  return out.take();
}

// One way of holding the line: what it sends at the start, and what it
// sends again each time the program waits (every so many ms, or always).
struct Wedge {
  const char* name;
  std::string opening;
  std::string repeated;
  int64_t every_ms;  // 0: at each wait
};

const Wedge kWedges[] = {
    {"quiet", "", "", -1},
    {"a pad every 5 s after a start", zmodem_start(), "*", 5000},
    {"endless XON", "", std::string(64, '\x11'), 0},
    {"ZFILE then XON", zfile_header(), std::string(64, '\x11'), 0},
    {"endless pads", "", std::string(64, '*'), 0},
    {"endless garbage", "", "\x01\xfe\x7fqz\x18\x05\x02\xfd\x13" + std::string(54, 'g'), 0},
};

struct MethodRun {
  const char* name;
  std::function<void()> call;
};

const MethodRun kRuns[] = {
    {"receive Halyxlink", [] { receive_files(kHalyxlink); }},
    {"receive XMODEM", [] { receive_files(kXmodem); }},
    {"receive Modem7", [] { receive_files(kModem7); }},
    {"receive YMODEM", [] { receive_files(kYmodem); }},
    {"receive ZMODEM", [] { receive_files(kZmodem); }},
    {"ZMODEM started by the far end", [] { receive_files_started_by_far_end(); }},
    {"send Halyxlink", [] { transmit_files(kHalyxlink, "A.TXT B.TXT"); }},
    {"send XMODEM", [] { transmit_files(kXmodem, "A.TXT"); }},
    {"send Modem7", [] { transmit_files(kModem7, "A.TXT B.TXT"); }},
    {"send YMODEM", [] { transmit_files(kYmodem, "A.TXT B.TXT"); }},
    {"send ZMODEM", [] { transmit_files(kZmodem, "A.TXT B.TXT"); }},
};

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(EscapeAgainstWedges, EveryMethodStopsWithinHalfASecond) {
  for (const Wedge& wedge : kWedges) {
    for (const MethodRun& run : kRuns) {
      SCOPED_TRACE(std::string(run.name) + " against " + wedge.name);
      TempDir dir;
      dir.write("A.TXT", std::string(5000, 'a'));
      dir.write("B.TXT", std::string(300, 'b'));
      FakePlatform fake;
      fake.clock.set_limit_ms(120'000);
      com_open(0);
      fake.line.inject(wedge.opening);
      int64_t next = wedge.every_ms;
      int64_t aborted_at = -1;
      fake.line.on_wait = [&](FakeLine& line) {
        const int64_t now = fake.clock.now_ms();
        if (aborted_at < 0 && fake.console.screen.find("Aborted by operator") != std::string::npos)
          aborted_at = now;
        if (wedge.every_ms < 0 || (wedge.every_ms > 0 && now < next)) return;
        line.inject(wedge.repeated);
        next = now + wedge.every_ms;
      };
      fake.console.type("X.TXT\n");  // XMODEM's name
      fake.console.type("\x1b", kEscapeAt);
      fake.console.type("\x1b", kSecondEscapeAt);
      run.call();
      const int64_t returned_at = fake.clock.now_ms();
      if (std::getenv("OTTY_SHOW_ESCAPE_TIMES") != nullptr) {
        std::printf("%-32s %-32s aborted +%lld ms, returned +%lld ms\n", run.name, wedge.name,
                    static_cast<long long>(aborted_at - kEscapeAt),
                    static_cast<long long>(returned_at - kEscapeAt));
      }
      // A far end may be given up on for its garbage before the Escape.
      if (returned_at < kEscapeAt) continue;
      EXPECT_EQ(count_of(fake.console.screen, "Aborted by operator"), 1u) << fake.console.screen;
      if (aborted_at < 0) aborted_at = returned_at;
      EXPECT_LE(aborted_at, kEscapeAt + kActWithin);
      EXPECT_LE(returned_at, kSecondEscapeAt + kActWithin);
      EXPECT_FALSE(dir.exists("X.TXT"));
    }
  }
}

}  // namespace
}  // namespace otty
