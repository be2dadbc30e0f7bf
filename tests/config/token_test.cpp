#include "config/token.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace otty {
namespace {

// Takes tokens until the first empty one, plus that empty one, and a few
// more calls to show that a used-up text keeps giving empty tokens.
std::vector<std::string> scan(std::string text, const char* separators, int calls) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  std::vector<std::string> tokens;
  char* t = next_token(buffer.data(), separators);
  for (int i = 0; i < calls; ++i) {
    tokens.emplace_back(t);
    t = next_token(nullptr, nullptr);
  }
  return tokens;
}

struct TokenCase {
  const char* text;
  const char* separators;
  std::vector<std::string> tokens;  // the first calls, in order
};

// Names the case in test listings by its text and separators.
void PrintTo(const TokenCase& c, std::ostream* os) {
  *os << testing::PrintToString(std::string(c.text)) << " at "
      << testing::PrintToString(std::string(c.separators));
}

class TokenTable : public testing::TestWithParam<TokenCase> {};

TEST_P(TokenTable, GivesTokensInTurn) {
  const TokenCase& c = GetParam();
  EXPECT_EQ(scan(c.text, c.separators, static_cast<int>(c.tokens.size())), c.tokens)
      << "text '" << c.text << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenTable,
    testing::Values(
        TokenCase{"a , b", ", \t", {"a", "b", "", ""}}, TokenCase{"a,b", ", \t", {"a", "b", ""}},
        TokenCase{"a b", ", \t", {"a", "b", ""}}, TokenCase{"a,,b", ", \t", {"a", "", "b", ""}},
        TokenCase{"a , , b", ", \t", {"a", "", "b", ""}}, TokenCase{"", ", \t", {"", "", ""}},
        TokenCase{" \t \n", ", \t", {"", ""}}, TokenCase{",b", ", \t", {"", "b", ""}},
        TokenCase{"  lead\t", ", \t", {"lead", ""}},
        // A blank that is not a separator stays inside the token.
        TokenCase{"  two words , next ", ",", {"two words", "next", ""}},
        TokenCase{"9,1- 9 /x", "/", {"9,1- 9", "x", ""}},
        // A line feed is white space; a carriage return is not.
        TokenCase{"word\n", ", \t", {"word", ""}}, TokenCase{"word\r\n", ", \t", {"word\r", ""}},
        // Runs of blanks are one break; blanks then a comma too.
        TokenCase{"a    b", ", \t", {"a", "b", ""}}, TokenCase{"a   ,b", ", \t", {"a", "b", ""}},
        // An empty set takes the trimmed rest.
        TokenCase{"  rest of, the line  ", "", {"rest of, the line", ""}}));

TEST(NextToken, EmptySetTakesRestAfterEarlierTokens) {
  char text[] = "VERB  the argument, with commas  ";
  EXPECT_STREQ(next_token(text, ", \t"), "VERB");
  EXPECT_STREQ(next_token(nullptr, ""), "the argument, with commas");
  EXPECT_STREQ(next_token(nullptr, nullptr), "");
}

TEST(NextToken, SeparatorsGivenAtEndOfTextAreNotTaken) {
  char first[] = "a";
  EXPECT_STREQ(next_token(first, ","), "a");
  EXPECT_STREQ(next_token(nullptr, " "), "");  // used up: the set stays ","
  char second[] = "b c,d";
  EXPECT_STREQ(next_token(second, nullptr), "b c");
  EXPECT_STREQ(next_token(nullptr, nullptr), "d");
}

TEST(NextToken, NewTextAbandonsPreviousScan) {
  char first[] = "a b c";
  char second[] = "x y";
  EXPECT_STREQ(next_token(first, " "), "a");
  EXPECT_STREQ(next_token(second, nullptr), "x");
  EXPECT_STREQ(next_token(nullptr, nullptr), "y");
  EXPECT_STREQ(next_token(nullptr, nullptr), "");
}

TEST(NextToken, OwnScannerDoesNotDisturbProgramWideScan) {
  char outer[] = "a b";
  char inner[] = "x,y";
  TokenScanner own;
  EXPECT_STREQ(next_token(outer, " "), "a");
  EXPECT_STREQ(own.next(inner, ","), "x");
  EXPECT_STREQ(next_token(nullptr, nullptr), "b");
  EXPECT_STREQ(own.next(nullptr, nullptr), "y");
}

TEST(NextToken, TokensAreCutInPlace) {
  char text[] = "ab, cd";
  char* a = next_token(text, ", ");
  EXPECT_EQ(a, text);
  char* c = next_token(nullptr, nullptr);
  EXPECT_EQ(c, text + 4);
  EXPECT_EQ(text[2], '\0');
}

}  // namespace
}  // namespace otty
