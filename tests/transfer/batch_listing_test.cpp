// Pattern matching and listing of the files a transmit batch sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/dir.h"
#include "support/temp_dir.h"

namespace otty {
namespace {

// The name splits at its last dot and each half must match its half of the pattern, ignoring case.
// So notes.txt.bak has the extension bak and fails *.TXT. A pattern without a dot matches only
// names without an extension: * takes README but not a.txt. A question mark may match nothing at
// the end of a half, so A?.TXT takes A.TXT; in ?A.TXT it uses up the only A and the pattern's own
// A finds none.
TEST(NameMatches, DosRulesOnNameAndExtensionSeparately) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.*", "README", true},
      {"*.*", "a.txt", true},
      {"*", "README", true},
      {"*", "a.txt", false},
      {"*.TXT", "notes.txt", true},
      {"*.txt", "NOTES.TXT", true},
      {"*.TXT", "notes.txt.bak", false},
      {"*.bak", "notes.txt.bak", true},
      {"A?.TXT", "A.TXT", true},
      {"A?.TXT", "AB.TXT", true},
      {"A?.TXT", "ABC.TXT", false},
      {"?A.TXT", "A.TXT", false},
      {"READ.ME", "read.me", true},
      {"READ.ME", "READ.MEE", false},
      {"READ*", "README", true},
      {"READ*", "READ.ME", false},
      {"R*E.*", "RATE.TXT", true},
      {"R*E.*", "RAT.TXT", false},
      {"*.", "README", true},
      {"*.?", "x.c", true},
      {"****.*", "x", true},
      {"", "x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_matches(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

// A matcher that tried every split of 201 characters among 60 stars would practically never
// finish. The pattern ending in c is the hard case, since failure is certain only once all splits
// are ruled out.
TEST(NameMatches, ManyStarsStayCheap) {
  const std::string pattern(60, '*');
  const std::string name = std::string(200, 'a') + "b";
  EXPECT_TRUE(name_matches(pattern + "b", name));
  EXPECT_FALSE(name_matches(pattern + "c", name));
}

class Listing : public ::testing::Test {
 protected:
  TempDir dir;
  // The fixture's TempDir already exists here, so the bare relative paths land in the scratch
  // directory. The unwanted entries also end in .txt, so the pattern alone would let them through
  // and only their kind or permissions can keep them out.
  void SetUp() override {
    dir.write("ONE.TXT", "1");
    dir.write("two.txt", "2");
    dir.write("three.doc", "3");
    dir.write(".hidden.txt", "h");
    std::filesystem::create_directory("sub.txt");
    dir.write("sub.txt/inner.txt", "i");
    dir.make_fifo("pipe.txt");
    dir.write("locked.txt", "x");
    std::filesystem::permissions("locked.txt", std::filesystem::perms::none);
  }
  // Directory order is unspecified, so lists of several names are compared sorted.
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(Listing, OnlyPlainReadableVisibleFilesMatch) {
  const bool root = dir.running_as_root();
  std::vector<std::string> expected = {"ONE.TXT", "two.txt"};
  if (root) expected.push_back("locked.txt");  // root reads anything
  EXPECT_EQ(sorted(list_matching_files("*.TXT")), sorted(expected));
  EXPECT_EQ(list_matching_files("three.doc"), std::vector<std::string>{"three.doc"});
}

TEST_F(Listing, ExactNamesOfSpecialFilesListNothing) {
  for (const char* name : {".hidden.txt", "sub.txt", "pipe.txt", "missing.txt", ".", ".."}) {
    EXPECT_TRUE(list_matching_files(name).empty()) << name;
    EXPECT_FALSE(is_plain_file(name)) << name;
  }
  EXPECT_TRUE(is_plain_file("three.doc"));
  EXPECT_TRUE(is_plain_file("sub.txt/inner.txt"));
}

// Results are bare names as spelled on disk, without the directory part: INNER.TXT yields
// inner.txt.
TEST_F(Listing, DirectoryPartIsSearched) {
  EXPECT_EQ(list_matching_files("sub.txt/*.*"), std::vector<std::string>{"inner.txt"});
  EXPECT_EQ(list_matching_files(dir.path() + "/sub.txt/INNER.TXT"),
            std::vector<std::string>{"inner.txt"});
  EXPECT_TRUE(list_matching_files("nowhere/*.*").empty());
  // Nothing follows the slash, and an empty pattern matches no name.
  EXPECT_TRUE(list_matching_files("sub.txt/").empty());
}

}  // namespace
}  // namespace otty
