/*
 * Runs parse_framing over a table of texts: an accepted one must give the expected fields and come
 * back through framing_name, a refused one must leave the caller's value untouched.
 */
#include "base/framing.h"

#include <gtest/gtest.h>

namespace otty {
namespace {

TEST(Framing, ParsesEveryValidFormAndRefusesTheRest) {
  struct Case {
    std::string_view text;
    bool ok;
    Framing expected;
  };
  const Case cases[] = {
      {"8N1", true, {8, 'N', 1}}, {"7E1", true, {7, 'E', 1}}, {"8n2", true, {8, 'N', 2}},
      {"7M1", true, {7, 'M', 1}}, {"5S2", true, {5, 'S', 2}}, {"6O1", true, {6, 'O', 1}},
      {"9N1", false, {}},         {"4N1", false, {}},         {"8X1", false, {}},
      {"8N3", false, {}},         {"8N0", false, {}},         {"8N", false, {}},
      {"8N11", false, {}},        {"", false, {}},            {std::string_view("8\0" "1", 3), false, {}},
  };
  for (const Case& c : cases) {
    // No accepted row expects 6O2, so a parse that wrote nothing would show.
    Framing f{6, 'O', 2};
    EXPECT_EQ(parse_framing(c.text, &f), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(f, c.expected) << c.text;
      // Parity comes from the expected value because "8n2" is named "8N2".
      const std::string name{c.text[0], c.expected.parity, c.text[2]};
      EXPECT_EQ(framing_name(f), name);
    } else {
      EXPECT_EQ(f, (Framing{6, 'O', 2})) << "left alone on " << c.text;
    }
  }
}

}  // namespace
}  // namespace otty
