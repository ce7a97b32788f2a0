#include "formats/reg_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using formats::regtext::FormatEntry;
using formats::regtext::kTypeText;
using formats::regtext::RegFile;
using formats::regtext::Value;

constexpr std::string_view kDesktop = "Control Panel\\Desktop";

std::vector<std::uint8_t> Sz(std::string_view s) {
  std::vector<std::uint8_t> data(s.begin(), s.end());
  data.push_back(0);
  return data;
}

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::string Repeat(std::string_view s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

// The text after setting one value in a file.
std::string AfterSet(std::string_view before, std::string_view key, std::string_view name,
                     std::string_view value) {
  auto file = RegFile::Parse(before);
  if (!file) return "<refused>";
  if (!file->Set(key, name, kTypeText, Sz(value))) return "<not set>";
  return file->Text();
}

TEST(RegText, FreshStoreGainsTheValues) {
  RegFile file = RegFile::Fresh();
  EXPECT_TRUE(file.HasKey(kDesktop));
  EXPECT_TRUE(file.HasKey("control panel"));
  EXPECT_TRUE(file.HasKey(""));
  EXPECT_FALSE(file.HasKey("Control Panel\\Colors"));
  EXPECT_FALSE(file.HasKey("Control"));
  ASSERT_TRUE(file.Set(kDesktop, "TileWallpaper", kTypeText, Sz("0")));
  ASSERT_TRUE(file.Set(kDesktop, "Wallpaper", kTypeText, Sz("/home/u/Solvane Wallpaper.bmp")));
  EXPECT_EQ(file.Text(),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
            "\"TileWallpaper\"=\"0\"\r\n\"Wallpaper\"=\"/home/u/Solvane Wallpaper.bmp\"\r\n\r\n");
}

TEST(RegText, SetChangesOnlyTheValuesLine) {
  const std::string other =
      "REGEDIT4\n\n; kept\n[HKEY_LOCAL_MACHINE\\Control Panel\\Desktop]\n\"Wallpaper\"=\"m\"\n\n"
      "[HKEY_CURRENT_USER\\Software\\X]\n\"Bin\"=hex:00,01,\\\n  02\n\"N\"=dword:0000002a\n\n";
  struct Case {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"existing value replaced, every other byte kept",
       other + "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Pattern\"=\"(None)\"\n"
               "\"Wallpaper\"=\"old\"\n\"TileWallpaper\"=\"0\"\n\n# end\n",
       other + "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Pattern\"=\"(None)\"\n"
               "\"Wallpaper\"=\"new\"\n\"TileWallpaper\"=\"0\"\n\n# end\n"},
      {"names compared without case; the old spelling stays",
       "REGEDIT4\r\n\r\n[hkey_current_user\\CONTROL PANEL\\desktop]\r\n\"WALLPAPER\"=\"old\"\r\n",
       "REGEDIT4\r\n\r\n[hkey_current_user\\CONTROL PANEL\\desktop]\r\n\"WALLPAPER\"=\"new\"\r\n"},
      {"new value after the block's last value, before its blank line and comment",
       "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"A\"=\"1\"\n\n; next\n"
       "[HKEY_CURRENT_USER\\Other]\n",
       "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control "
       "Panel\\Desktop]\n\"A\"=\"1\"\n\"Wallpaper\"=\"new\"\n"
       "\n; next\n[HKEY_CURRENT_USER\\Other]\n"},
      {"the last of duplicate lines is the one importing keeps",
       "REGEDIT4\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=\"a\"\n"
       "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=\"b\"\n",
       "REGEDIT4\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=\"a\"\n"
       "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=\"new\"\n"},
      {"a deleted value is set again in its place",
       "REGEDIT4\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=-\n\"Z\"=\"z\"\n",
       "REGEDIT4\n[HKEY_CURRENT_USER\\Control "
       "Panel\\Desktop]\n\"Wallpaper\"=\"new\"\n\"Z\"=\"z\"\n"},
      {"continued hex line replaced whole",
       "REGEDIT4\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=hex(1):41,\\\n"
       "  00\n\"Z\"=\"z\"\n",
       "REGEDIT4\n[HKEY_CURRENT_USER\\Control "
       "Panel\\Desktop]\n\"Wallpaper\"=\"new\"\n\"Z\"=\"z\"\n"},
      {"no line ending at the end of the file",
       "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"A\"=\"1\"",
       "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control "
       "Panel\\Desktop]\n\"A\"=\"1\"\n\"Wallpaper\"=\"new\"\n"},
      {"a key known from its sub-key gets its own block",
       "Windows Registry Editor Version 5.00\n\n"
       "[HKEY_CURRENT_USER\\Control Panel\\Desktop\\WindowMetrics]\n\"X\"=\"1\"",
       "Windows Registry Editor Version 5.00\n\n"
       "[HKEY_CURRENT_USER\\Control Panel\\Desktop\\WindowMetrics]\n\"X\"=\"1\"\n\n"
       "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=\"new\"\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AfterSet(c.before, kDesktop, "Wallpaper", "new"), c.after);
  }
}

TEST(RegText, KeysThatDoNotExist) {
  const char* texts[] = {
      "REGEDIT4\n",
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Control Panel\\Desktop]\n",
      "REGEDIT4\n[-HKEY_CURRENT_USER\\Control Panel\\Desktop]\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\Control Panel\\DesktopX]\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\Control Panel]\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto file = RegFile::Parse(text);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->HasKey(kDesktop));
    EXPECT_FALSE(file->Set(kDesktop, "Wallpaper", kTypeText, Sz("x")));
    EXPECT_EQ(file->Text(), text);
  }
}

// Importing applies the lines in order, so a key's deletion undoes what came before it.
TEST(RegText, DeletionLinesFollowTheImportOrder) {
  const std::string d = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n";
  const std::string again = "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n";
  const std::string old = "\"Wallpaper\"=\"old\"\n";
  struct Case {
    const char* name;
    std::string before;
    bool has_key;
    std::optional<std::string> found;  // the text of "Wallpaper" before the write
    std::string after;                 // after setting it to "new"
  } cases[] = {
      {"the key deleted after its block",
       d + old + "[-HKEY_CURRENT_USER\\Control Panel\\Desktop]\n", false, std::nullopt,
       "<not set>"},
      {"its parent deleted", d + old + "[-HKEY_CURRENT_USER\\Control Panel]\n", false, std::nullopt,
       "<not set>"},
      {"deleted without regard to case, with a trailing separator",
       d + old + "[-hkey_current_user\\CONTROL PANEL\\desktop\\]\n", false, std::nullopt,
       "<not set>"},
      {"a value after the deletion line belongs to no key",
       d + "[-HKEY_CURRENT_USER\\Control Panel\\Desktop]\n" + old, false, std::nullopt,
       "<not set>"},
      {"deleted again after being made again",
       d + old + "[-HKEY_CURRENT_USER\\Control Panel]\n" + again + old +
           "[-HKEY_CURRENT_USER\\Control Panel\\Desktop]\n",
       false, std::nullopt, "<not set>"},
      {"the parent made again, not the key",
       d + old + "[-HKEY_CURRENT_USER\\Control Panel]\n[HKEY_CURRENT_USER\\Control Panel]\n", false,
       std::nullopt, "<not set>"},
      {"another key deleted", d + old + "[-HKEY_CURRENT_USER\\Control Panel\\Colors]\n", true,
       "old", d + "\"Wallpaper\"=\"new\"\n[-HKEY_CURRENT_USER\\Control Panel\\Colors]\n"},
      {"a sub-key deleted", d + old + "[-HKEY_CURRENT_USER\\Control Panel\\Desktop\\Sub]\n", true,
       "old", d + "\"Wallpaper\"=\"new\"\n[-HKEY_CURRENT_USER\\Control Panel\\Desktop\\Sub]\n"},
      {"a key whose name the key's starts with deleted",
       d + old + "[-HKEY_CURRENT_USER\\Control Panel\\Desk]\n", true, "old",
       d + "\"Wallpaper\"=\"new\"\n[-HKEY_CURRENT_USER\\Control Panel\\Desk]\n"},
      {"the same path of another root deleted",
       d + old + "[-HKEY_LOCAL_MACHINE\\Control Panel\\Desktop]\n", true, "old",
       d + "\"Wallpaper\"=\"new\"\n[-HKEY_LOCAL_MACHINE\\Control Panel\\Desktop]\n"},
      {"a deletion naming no root is skipped", d + old + "[-Control Panel\\Desktop]\n[-]\n", true,
       "old", d + "\"Wallpaper\"=\"new\"\n[-Control Panel\\Desktop]\n[-]\n"},
      {"deleted before its block", "REGEDIT4\n[-HKEY_CURRENT_USER\\Control Panel]\n" + again + old,
       true, "old",
       "REGEDIT4\n[-HKEY_CURRENT_USER\\Control Panel]\n" + again + "\"Wallpaper\"=\"new\"\n"},
      {"made again: the value before the deletion no longer counts, the new line goes after it",
       d + old + "\"A\"=\"1\"\n[-HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\n" + again +
           "\"B\"=\"2\"\n\n" + again + "\"C\"=\"3\"\n",
       true, std::nullopt,
       d + old + "\"A\"=\"1\"\n[-HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\n" + again +
           "\"B\"=\"2\"\n\"Wallpaper\"=\"new\"\n\n" + again + "\"C\"=\"3\"\n"},
      {"made again with the value: its line after the deletion is the one replaced",
       d + old + "[-HKEY_CURRENT_USER\\Control Panel]\n" + again + "\"Wallpaper\"=\"mid\"\n", true,
       "mid",
       d + old + "[-HKEY_CURRENT_USER\\Control Panel]\n" + again + "\"Wallpaper\"=\"new\"\n"},
      {"made again by a sub-key only: a block of its own at the end",
       d + old +
           "[-HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
           "[HKEY_CURRENT_USER\\Control Panel\\Desktop\\Sub]\n\"X\"=\"1\"\n",
       true, std::nullopt,
       d + old +
           "[-HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
           "[HKEY_CURRENT_USER\\Control Panel\\Desktop\\Sub]\n\"X\"=\"1\"\n\n" +
           again + "\"Wallpaper\"=\"new\"\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = RegFile::Parse(c.before);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->HasKey(kDesktop), c.has_key);
    auto value = file->Find(kDesktop, "wallpaper");
    EXPECT_EQ(value.has_value(), c.found.has_value());
    if (value && c.found) {
      EXPECT_EQ(value->data, Sz(*c.found));
    }
    EXPECT_EQ(AfterSet(c.before, kDesktop, "Wallpaper", "new"), c.after);
  }
}

TEST(RegText, DeletionReachesSubKeysOnly) {
  auto file = RegFile::Parse(
      "REGEDIT4\n[HKEY_CURRENT_USER\\Control Panel\\Desktop\\WindowMetrics]\n\"X\"=\"1\"\n"
      "[HKEY_CURRENT_USER\\Control Panel\\Colors]\n\"Y\"=\"2\"\n"
      "[-HKEY_CURRENT_USER\\Control Panel\\Desktop]\n");
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->HasKey(kDesktop));
  EXPECT_FALSE(file->HasKey("Control Panel\\Desktop\\WindowMetrics"));
  EXPECT_FALSE(file->Find("Control Panel\\Desktop\\WindowMetrics", "X"));
  EXPECT_TRUE(file->HasKey("Control Panel"));
  EXPECT_TRUE(file->HasKey("Control Panel\\Colors"));
  EXPECT_EQ(file->Find("Control Panel\\Colors", "Y")->data, Sz("2"));
}

TEST(RegText, ValuesRoundTrip) {
  const std::string tricky = "C:\\pics\\\"quoted\" \xe7\x94\xbb\xe5\x83\x8f\t\\";
  struct Case {
    const char* name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    std::string line;  // as written, CRLF file
  } cases[] = {
      {"text with backslashes, quotes, non-ASCII bytes and a tab", kTypeText, Sz(tricky),
       "\"V\"=\"C:\\\\pics\\\\\\\"quoted\\\" \xe7\x94\xbb\xe5\x83\x8f\t\\\\\""},
      {"empty text", kTypeText, Sz(""), "\"V\"=\"\""},
      {"text with a line break", kTypeText, Sz("a\nb"), "\"V\"=hex(1):61,0a,62,00"},
      {"text with a NUL inside", kTypeText, Sz(std::string_view("a\0b", 3)),
       "\"V\"=hex(1):61,00,62,00"},
      {"text without its NUL", 1, Bytes("ab"), "\"V\"=hex(1):61,62"},
      {"no data", 1, {}, "\"V\"=hex(1):"},
      {"dword", 4, {0x2a, 0, 0, 0x80}, "\"V\"=dword:8000002a"},
      {"binary", 3, {0, 0xff}, "\"V\"=hex:00,ff"},
      {"expandable text", 2, Sz("%HOME%"), "\"V\"=hex(2):25,48,4f,4d,45,25,00"},
      {"a type of its own", 0x12345, {7}, "\"V\"=hex(12345):07"},
      {"long data wraps onto continued lines", 3, std::vector<std::uint8_t>(40, 0xab),
       "\"V\"=hex:" + Repeat("ab,", 23) + "\\\r\n  " + Repeat("ab,", 16) + "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatEntry("V", c.type, c.data, "\r\n"), c.line);
    RegFile file = RegFile::Fresh();
    ASSERT_TRUE(file.Set(kDesktop, "V", c.type, c.data));
    auto again = RegFile::Parse(file.Text());
    ASSERT_TRUE(again);
    auto value = again->Find(kDesktop, "v");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, c.type);
    EXPECT_EQ(value->data, c.data);
  }
}

TEST(RegText, NamesAreEscaped) {
  RegFile file = RegFile::Fresh();
  ASSERT_TRUE(file.Set(kDesktop, "a\\\"b", kTypeText, Sz("x")));
  ASSERT_TRUE(file.Set(kDesktop, "", kTypeText, Sz("default")));
  EXPECT_FALSE(file.Set(kDesktop, "line\nbreak", kTypeText, Sz("x")));
  EXPECT_EQ(file.Text(),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
            "\"a\\\\\\\"b\"=\"x\"\r\n@=\"default\"\r\n\r\n");
  auto again = RegFile::Parse(file.Text());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Find(kDesktop, "a\\\"b")->data, Sz("x"));
  EXPECT_EQ(again->Find(kDesktop, "")->data, Sz("default"));
}

TEST(RegText, ReadsWhatRegeditAndWineWrite) {
  auto file = RegFile::Parse(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
      "\"TileWallpaper\"=\"1\"\r\n"
      "\"Odd\\q\" = \"a\\nb\"  \r\n"
      "\"Deleted\"=-\r\n"
      "\"Expand\"=str(2):\"%X%\"\r\n"
      "\"Bin\"=hex:01, 02,\\\r\n"
      "  03,\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
      "\"TileWallpaper\"=\"2\"\r\n");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Find(kDesktop, "TILEWALLPAPER")->data, Sz("2"));
  EXPECT_EQ(file->Find(kDesktop, "Odd\\q")->data, Sz("a\\nb"));  // no escapes but \\ and \"
  EXPECT_FALSE(file->Find(kDesktop, "Deleted"));
  EXPECT_FALSE(file->Find(kDesktop, "Missing"));
  EXPECT_FALSE(file->Find("Control Panel", "TileWallpaper"));
  EXPECT_EQ(file->Find(kDesktop, "Expand")->type, 2u);
  EXPECT_EQ(file->Find(kDesktop, "Expand")->data, Sz("%X%"));
  EXPECT_EQ(file->Find(kDesktop, "Bin")->data, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(RegText, RefusesWhatItCannotReadBack) {
  const std::string cases[] = {
      "",
      "REGEDIT",
      "REGEDIT5\n",
      " REGEDIT4\n",
      "\xef\xbb\xbfREGEDIT4\n",
      std::string("\xff\xfeR\0E\0G\0", 8),
      "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=\"x\"\n",
      std::string("REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=\"b") + '\0' + "\"\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\r\"a\"=\"b\"\n",
      "REGEDIT4\n\"a\"=\"value before any key\"\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\nplain text\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A\n",
      "REGEDIT4\n[Desktop]\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=\"unterminated\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=\"b\" junk\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=dword:123456789\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=dword:\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=hex:123\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=hex:0g\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=hex(:00\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=sz:\"x\"\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,\\\nnot hex\n",
      // Two backslashes: no second continuation over the blank line after the first (found by
      // fuzzing).
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,\\\\\n\n\n",
      "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=hex(1):41,00,\\\\\r\n\r\n  \r\n\"b\"=\"c\"\r\n",
      // Deletions that Wine's import stops at (a root, an unknown root) and names it would join
      // (empty names between separators).
      "REGEDIT4\n[-HKEY_CURRENT_USER]\n",
      "REGEDIT4\n[-HKEY_CURRENT_USER\\]\n",
      "REGEDIT4\n[-HKEY_LOCAL_MACHINE]\n",
      "REGEDIT4\n[-HKEY_BOGUS\\A]\n",
      "REGEDIT4\n[-HKCU\\Control Panel\\Desktop]\n",
      "REGEDIT4\n[-HKEY_CURRENT_USER\\Control Panel\\\\Desktop]\n",
      "REGEDIT4\n[-HKEY_CURRENT_USER\\\\Control Panel]\n",
      "REGEDIT4\n[-HKEY_CURRENT_USER\\Control Panel\\\\]\n",
      "REGEDIT4\n[-HKEY_CURRENT_USER\\Control Panel] junk\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(RegFile::Parse(text));
  }
}

}  // namespace
