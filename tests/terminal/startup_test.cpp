// The configuration step of start-up: CONFIG.ORV, the node list compile,
// SYSTEM.ORV, and the one place where their errors end the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/config.h"
#include "config/system_state.h"
#include "support/home_fixture.h"
#include "terminal/startup.h"

namespace otty {
namespace {

using StartupTest = HomeTest;

TEST_F(StartupTest, FatalErrorInConfigLeavesTheStateFileAndReturnsToStart) {
  write("SYSTEM.ORV", "not a state file at all");
  write("CONFIG.ORV", "NODE 5/4\nEVENT A MOX 1:00\n");
  const std::string file = std::filesystem::canonical(home_).string() + "/CONFIG.ORV";
  EXPECT_EXIT(load_configuration(), testing::ExitedWithCode(1),
              testing::Eq("\nEvent #1 - MOX is not a day of the week\nIn " + file + ", line 2\n"));
  EXPECT_EQ(read("SYSTEM.ORV"), "not a state file at all");
}

TEST_F(StartupTest, FatalErrorEndsInTheStartDirectory) {
  // The child reports where it ended as the program ends.
  write("CONFIG.ORV", "foo\n");
  EXPECT_EXIT(
      {
        std::atexit(
            +[] { std::fprintf(stderr, "cwd=%s", std::filesystem::current_path().c_str()); });
        load_configuration();
      },
      testing::ExitedWithCode(1),
      testing::Eq("\nFOO is not a valid config verb\nIn " +
                  std::filesystem::canonical(home_).string() + "/CONFIG.ORV, line 1\ncwd=" +
                  start_));
}

// Only a start with a LINE may go on without CONFIG.ORV; an unreadable one
// is still fatal.
TEST_F(StartupTest, AMissingConfigurationGivesDefaultsOnlyWhenAllowed) {
  EXPECT_TRUE(load_configuration(true));
  EXPECT_EQ(config.baud, 300);
  EXPECT_TRUE(state_loaded);
  EXPECT_EXIT(load_configuration(false), testing::ExitedWithCode(1),
              testing::HasSubstr("Cannot read configuration file"));
  std::filesystem::create_directory(home_ + "/CONFIG.ORV");
  EXPECT_EXIT(load_configuration(true), testing::ExitedWithCode(1),
              testing::HasSubstr("Cannot read configuration file"));
}

// The compile runs after the configuration (it needs NODELIST's name) and
// before the state file is read; its failure ends the program the same way.
TEST_F(StartupTest, ACompileThatCannotFinishEndsTheProgramBeforeTheStateIsRead) {
  write("CONFIG.ORV", "NODE 5/4\nNODELIST raw.lst\n");
  write("raw.lst", "1 0 1200 A\n");
  std::filesystem::create_directories(home_ + "/NODELIST.$$$/inside");
  EXPECT_EXIT(
      {
        load_configuration();
        std::exit(0);
      },
      testing::ExitedWithCode(1), testing::Eq("\nCannot create node list\n"));
  EXPECT_FALSE(exists("SYSTEM.ORV"));
}

TEST_F(StartupTest, ReadsConfigurationThenCompilesThenReadsTheState) {
  write("raw.lst", "1 0 1200 A\n");
  load("NODE 5/4\nNODELIST raw.lst\n");
  EXPECT_EQ(fake.console.screen.find("+ Compiling the node list\n"), 0u);
  EXPECT_TRUE(exists("NODELIST.ORV"));
  EXPECT_TRUE(state_loaded);
  EXPECT_EQ(system_state.node, 4);
}

}  // namespace
}  // namespace otty
