#include "formats/ini_text.h"

#include <gtest/gtest.h>

namespace formats::ini {
namespace {

TEST(IniFind, NamesAndBlanks) {
  struct Case {
    const char* text;
    const char* section;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"[Images]\nApply=1\n", "Images", "Apply", "1"},
      {" [ iMaGeS ] \r\n\tAPPLY \t=\t 1 \t\r\n", "Images", "Apply", "1"},
      {"[Images]\nApply=\n", "Images", "Apply", ""},
      {"[Images]\n;Apply=1\n", "Images", "Apply", std::nullopt},
      {"Apply=1\n[Images]\n", "Images", "Apply", std::nullopt},
      {"[Other]\nApply=1\n", "Images", "Apply", std::nullopt},
      {"[Images]\nApply\n", "Images", "Apply", std::nullopt},
      {"[Images]\nA=x=y\n", "Images", "A", "x=y"},
      {"[Images\nA=1\n", "Images", "A", "1"},
      {"", "Images", "A", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Find(c.text, c.section, c.key), c.value);
  }
}

TEST(IniFind, EnclosingQuotesAreDropped) {
  struct Case {
    const char* value_text;  // what follows "A=" on the line
    const char* value;
  } cases[] = {
      {"\"/tmp/s8/q.bmp\"", "/tmp/s8/q.bmp"},
      {"'/tmp/s8/q.bmp'", "/tmp/s8/q.bmp"},
      {" \t\"q\" \t", "q"},  // blanks outside the quotes do not count
      {"\" q \"", " q "},    // blanks inside them do
      {"\"\"", ""},
      {"''", ""},
      {"\"\"\"", "\""},  // only the outer pair
      {"\"\"q\"\"", "\"q\""},
      {"'\"'", "\""},
      {"\"a\" \"b\"", "a\" \"b"},
      {"\"", "\""},  // a lone quote, a quote without its partner, mixed quotes
      {"'", "'"},
      {"\"q", "\"q"},
      {"q\"", "q\""},
      {"'q", "'q"},
      {"\"q'", "\"q'"},
      {"'q\"", "'q\""},
      {"\"q\" ; note", "\"q\" ; note"},  // no comment after a value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value_text);
    EXPECT_EQ(Find(std::string("[Images]\r\nA=") + c.value_text + "\r\n", "Images", "A"), c.value);
  }
}

TEST(IniFind, ByteOrderMarkAndRepeatedSections) {
  struct Case {
    const char* text;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"\xEF\xBB\xBF[Images]\nTileWall=bom\n", "TileWall", "bom"},
      {"\xEF\xBB\xBF [Images]\r\nTileWall=bom\r\n", "TileWall", "bom"},
      {"\xEF\xBB\xBF\n[Images]\nTileWall=bom\n", "TileWall", "bom"},
      {"[Images]\n\xEF\xBB\xBFTileWall=no\n", "TileWall", std::nullopt},  // only at the start
      {"\xEF\xBB\xBFTileWall=1\n[Images]\n", "TileWall", std::nullopt},
      // Of several sections of one name only the first counts.
      {"[Images]\nTileWall=first\n[images]\nTileWall=second\nApply=1\n", "TileWall", "first"},
      {"[Images]\nTileWall=first\n[images]\nTileWall=second\nApply=1\n", "Apply", std::nullopt},
      {"[Images]\n[Other]\nApply=1\n[IMAGES]\nApply=2\n", "Apply", std::nullopt},
      {"[Other]\nApply=1\n[Images]\nApply=2\n[Other]\n[Images]\nApply=3\n", "Apply", "2"},
      {"[Images]\nApply=1\nApply=2\n", "Apply", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Find(c.text, "Images", c.key), c.value);
  }
}

TEST(IniSet, KeepsEveryOtherLine) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
    const char* expected;
  } cases[] = {
      {"", "A", "1", "[Images]\nA=1\n"},
      {"[Images]\r\nA=old\r\n", "A", "new", "[Images]\r\nA=new\r\n"},
      {"[Images]\nA = old \nB=2\n", "A", "", "[Images]\nA = \nB=2\n"},
      // A value that ends in a carriage return is followed by a blank, so that it does not
      // become the line's ending (found by fuzzing).
      {"[Images]\r\nA = 3\r  \r\n", "A", "4\r", "[Images]\r\nA = 4\r \r\n"},
      {"[Images]\nA=3\r \n", "A", "3\r", "[Images]\nA=3\r \n"},
      {"[Images]\n", "A", "1\r", "[Images]\nA=1\r \n"},
      {"[Images]\nB=2\n\n\n[Next]\nC=3\n", "A", "1", "[Images]\nB=2\nA=1\n\n\n[Next]\nC=3\n"},
      {"[Images]\nB=2", "A", "1", "[Images]\nB=2\nA=1\n"},
      {"[Images]", "A", "1", "[Images]\nA=1\n"},
      {"[Other]\r\nC=3", "A", "1", "[Other]\r\nC=3\r\n[Images]\r\nA=1\r\n"},
      {"x\n[Images]\n; note\nB=2\n; tail\n", "A", "1", "x\n[Images]\n; note\nB=2\n; tail\nA=1\n"},
      // A carriage return at the very end already ends the last line: the new line goes after
      // it, not onto it (found by fuzzing).
      {"[Images]\r\nB=2\r", "A", "1", "[Images]\r\nB=2\r\nA=1\r\n"},
      {"[Images]\nB=2\r", "A", "1", "[Images]\nB=2\r\nA=1\n"},
      {"[Other]\r\nC=3\r", "A", "1", "[Other]\r\nC=3\r\n[Images]\r\nA=1\r\n"},
      // The byte-order mark stays first; only the first of several sections is written to.
      {"\xEF\xBB\xBF[Images]\nA=bom\n", "A", "new", "\xEF\xBB\xBF[Images]\nA=new\n"},
      {"\xEF\xBB\xBF[Images]\nB=2\n", "A", "1", "\xEF\xBB\xBF[Images]\nB=2\nA=1\n"},
      {"\xEF\xBB\xBF", "A", "1", "\xEF\xBB\xBF\n[Images]\nA=1\n"},
      {"\xEF\xBB\xBF[Other]\r\n", "A", "1", "\xEF\xBB\xBF[Other]\r\n[Images]\r\nA=1\r\n"},
      {"[Images]\nB=2\n[images]\nA=old\n", "A", "1", "[Images]\nB=2\nA=1\n[images]\nA=old\n"},
      {"[Images]\nA=old\n[images]\nA=old\n", "A", "1", "[Images]\nA=1\n[images]\nA=old\n"},
      {"[Images]\nA=\"old\"\n", "A", "new", "[Images]\nA=new\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out = Set(c.text, "Images", c.key, c.value);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(Find(out, "Images", c.key), c.value);
    EXPECT_EQ(Find(out, "Images", "B"), Find(c.text, "Images", "B"));
  }
}

}  // namespace
}  // namespace formats::ini
