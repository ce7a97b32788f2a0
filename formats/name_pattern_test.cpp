#include "formats/name_pattern.h"

#include <gtest/gtest.h>

namespace formats {
namespace {

TEST(MatchesPattern, Table) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      // "*" takes any run, the empty one included.
      {"x.jpg", "*.jpg", true},
      {".jpg", "*.jpg", true},
      {"a.b.jpg", "*.jpg", true},
      {"x.jpeg", "*.jpg", false},
      {"x.jpg.txt", "*.jpg", false},
      {"x.jpgx", "*.jpg", false},
      {"jpg", "*.jpg", false},
      {"x.jpeg", "*.jpeg", true},
      {"anything", "*", true},
      {"", "*", true},
      {"", "**", true},
      {"abc", "a*c", true},
      {"ac", "a*c", true},
      {"abcbc", "a*bc", true},
      {"abcb", "a*bc", false},
      {"x.jpg", "x.*", true},
      {"x.", "x.*", true},
      {"x", "x.*", false},
      // "?" takes exactly one character.
      {"b.jpg", "?.jpg", true},
      {".jpg", "?.jpg", false},
      {"ab.jpg", "?.jpg", false},
      {"\xc3\xa9.jpg", "?.jpg", false},  // two bytes
      {"\xc3\xa9.jpg", "??.jpg", true},
      {"a?", "a?", true},
      {"a", "a?", false},
      // ASCII letters are compared without regard to case; other bytes stand for themselves.
      {"x.JPG", "*.jpg", true},
      {"Scan.Bmp", "*.BMP", true},
      {"\xc3\xa9.jpg", "\xc3\x89.jpg", false},
      {"\xc3\xa9.jpg", "\xc3\xa9.JPG", true},
      {"[", "[", true},
      {"@", "`", false},
      // The empty pattern matches the empty name only.
      {"", "", true},
      {"x", "", false},
      {"", "?", false},
      {"", "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.pattern);
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches);
  }
}

// Many stars over a long name that does not match: the match falls back only to the last
// star, so this ends at once.
TEST(MatchesPattern, ManyStarsStayCheap) {
  const std::string name(10000, 'a');
  std::string pattern;
  for (int i = 0; i < 100; ++i) pattern += "*a";
  EXPECT_TRUE(MatchesPattern(name, pattern));
  EXPECT_FALSE(MatchesPattern(name, pattern + "b"));
}

}  // namespace
}  // namespace formats
