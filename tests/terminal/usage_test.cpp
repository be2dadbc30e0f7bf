/*
 * Checks argument_reply, which turns argc and argv into a reply: usage text for a help flag, the
 * banner's first line for --version, an empty string when no flag asks for an answer.
 */
#include "terminal/usage.h"

#include <gtest/gtest.h>

#include "terminal/terminal.h"

namespace otty {
namespace {

TEST(Arguments, HelpAndVersionAnswerOthersAreIgnored) {
  const char* none[] = {"otty"};
  const char* other[] = {"otty", "-x", "/dev/ttyUSB0"};
  // The flag need not come first: an unknown word before it is passed over.
  const char* help[] = {"otty", "junk", "--help"};
  const char* version[] = {"otty", "--version"};
  const char* short_help[] = {"otty", "-h"};
  EXPECT_EQ(argument_reply(1, none), "");
  EXPECT_EQ(argument_reply(3, other), "");
  EXPECT_NE(argument_reply(3, help).find("OTTY_CARRIER"), std::string::npos);
  EXPECT_EQ(argument_reply(2, version), banner_first_line());
  EXPECT_EQ(argument_reply(2, short_help), argument_reply(3, help));
  EXPECT_NE(
      argument_reply(2, short_help).find("home directory, which must hold CONFIG.ORV, is $ORVIN"),
      std::string::npos);
}

}  // namespace
}  // namespace otty
