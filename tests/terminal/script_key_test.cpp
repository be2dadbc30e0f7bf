// X in command mode and the start-up script, with a runner that records.
#include "terminal/script_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "terminal/command_mode.h"

namespace otty {
namespace {

std::vector<std::string> ran;
// The 3 differs from the initial status 0 and from the 2 used without a runner, so a test can tell
// where a status came from.
int record(const std::string& path) {
  ran.push_back(path);
  return 3;
}

// The runner and the start script are kept outside the fixture, so both are cleared after each
// test.
struct ScriptKeyTest : testing::Test {
  FakePlatform fake;
  void SetUp() override {
    ran.clear();
    set_script_runner(record);
  }
  void TearDown() override {
    set_script_runner(nullptr);
    set_start_script("", false);
  }
};

TEST_F(ScriptKeyTest, XAsksForTheScriptAndRunsIt) {
  // Holds the input for both calls: "x" with a name, then "X" with an empty reply.
  fake.console.type("xboot.lua\nX\n");
  command_mode();
  command_mode();  // an empty reply runs none
  EXPECT_EQ(ran, std::vector<std::string>{"boot.lua"});
  EXPECT_EQ(fake.console.screen, "\nYes, Boss? Script? \nYes, Boss? Script? ");
}

TEST_F(ScriptKeyTest, StartScriptRunsOnceAndEndsTheProgramOnlyInBatch) {
  int status = 0;
  EXPECT_FALSE(run_start_script(&status));  // none given
  // Without batch the script runs, but the call returns false, so the program goes on into the
  // terminal.
  set_start_script("a.lua", false);
  EXPECT_FALSE(run_start_script(&status));
  set_start_script("b.lua", true);
  EXPECT_TRUE(run_start_script(&status));
  EXPECT_EQ(status, 3);
  EXPECT_EQ(ran, (std::vector<std::string>{"a.lua", "b.lua"}));
  // The batch script is still set; without a runner the program ends all the same, with status 2
  // and a message.
  set_script_runner(nullptr);
  EXPECT_TRUE(run_start_script(&status));
  EXPECT_EQ(status, 2);
  EXPECT_EQ(fake.console.screen, "Scripts are not built into this program\n");
}

}  // namespace
}  // namespace otty
