/*
 * Sets one environment variable at a time and compares what environment_problem says about it with
 * the expected sentence. The table covers refused values, accepted ones and a flow setting the
 * command line overrides.
 */
#include "terminal/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace otty {
namespace {

struct Env {
  const char* name;
  const char* value;
  // True stands for a flow option on the command line: the same bad OTTY_FLOW is then passed over.
  bool flow_given;
  // The whole message, or blank where the value is accepted. OFF, Off and NO show that case does
  // not matter.
  std::string problem;
};

// Every variable refuses an unknown value the same way; one the command
// line overrides is not judged.
TEST(Environment, EveryUnknownValueIsRefusedAlike) {
  const Env cases[] = {
      {"OTTY_FLOW", "hardware", false,
       "OTTY_FLOW is \"hardware\"; it must be none, rtscts or xonxoff."},
      {"OTTY_FLOW", "hardware", true, ""},
      {"OTTY_CARRIER", "yes", false, "OTTY_CARRIER is \"yes\"; it must be dcd, on or auto."},
      {"OTTY_CHARSET", "latin1", false, "OTTY_CHARSET is \"latin1\"; it must be cp437 or raw."},
      {"OTTY_CHARSET", "raw", false, ""},
      {"OTTY_CHARSET", "", false, ""},
      {"OTTY_ZMODEM_AUTO", "maybe", false,
       "OTTY_ZMODEM_AUTO is \"maybe\"; it must be on, off, yes, no, 1 or 0."},
      {"OTTY_ZMODEM_AUTO", "OFF", false, ""},
      {"OTTY_KERMIT_AUTO", "maybe", false,
       "OTTY_KERMIT_AUTO is \"maybe\"; it must be on, off, yes, no, 1 or 0."},
      {"OTTY_KERMIT_AUTO", "Off", false, ""},
      {"OTTY_FAST_EXCHANGE", "slow", false,
       "OTTY_FAST_EXCHANGE is \"slow\"; it must be on, off, yes, no, 1 or 0."},
      {"OTTY_FAST_EXCHANGE", "NO", false, ""},
  };
  for (const Env& e : cases) {
    SCOPED_TRACE(std::string(e.name) + "=" + e.value);
    setenv(e.name, e.value, 1);
    EXPECT_EQ(environment_problem(e.flow_given, false), e.problem);
    // Removed before the next case, or a bad value would be reported there too. The check above
    // does not stop the test, so this line is reached even after a failure.
    unsetenv(e.name);
  }
}

}  // namespace
}  // namespace otty
