// The running status of a transfer reaches the screen at most ten times a
// second, and the newest text always comes before the next message.
#include <gtest/gtest.h>

#include <string>

#include "platform/fake_platform.h"
#include "serial/console_io.h"

namespace otty {
namespace {

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Progress, AtMostTenASecondAndTheNewestBeforeTheNextMessage) {
  FakePlatform fake;
  fake.console.take_screen();
  // Two seconds of a sender's two pieces a block, a block each millisecond.
  for (int block = 1; block <= 2000; ++block) {
    con_progress("\rACK %d -- ", block - 1);
    con_progress("Sent block #%d  \r", block);
    fake.clock.advance(1);
  }
  con_printf("End of file\n");
  const std::string screen = fake.console.take_screen();
  EXPECT_LE(count_of(screen, "Sent block"), 22u) << screen;
  EXPECT_GE(count_of(screen, "Sent block"), 19u) << screen;
  // What stays on the screen is the newest status, then the message.
  EXPECT_NE(screen.find("\rACK 1999 -- Sent block #2000  \rEnd of file\n"), std::string::npos)
      << screen.substr(screen.size() - 80);
}

TEST(Progress, SlowStatusIsShownWhole) {
  FakePlatform fake;
  fake.console.take_screen();
  for (int block = 1; block <= 5; ++block) {
    con_progress("ACK block %d \r", block);
    fake.clock.advance(200);
  }
  EXPECT_EQ(fake.console.take_screen(),
            "ACK block 1 \rACK block 2 \rACK block 3 \rACK block 4 \rACK block 5 \r");
}

}  // namespace
}  // namespace otty
