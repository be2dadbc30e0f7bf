// File transfers tell the line that their bytes are binary, so that software
// flow control cannot take an XOFF inside a block for itself.
#include <gtest/gtest.h>

#include <vector>

#include "config/config.h"
#include "platform/fake_platform.h"
#include "serial/serial.h"
#include "transfer/batch.h"
#include "support/temp_dir.h"

namespace otty {
namespace {

TEST(BinaryLine, EachTransferRunsBinaryAndEndsItHoweverItEnds) {
  TempDir dir;
  FakePlatform fake;
  com_open(0);
  EXPECT_EQ(transmit_files(kHalyxlink, "NOSUCH.TXT"), 0);  // nothing to send
  fake.line.set_carrier(false);
  EXPECT_EQ(receive_files(kHalyxlink), 0);  // fails at once
  EXPECT_EQ(fake.line.binary_history, (std::vector<bool>{true, false, true, false}));
  com_close();
}

}  // namespace
}  // namespace otty
