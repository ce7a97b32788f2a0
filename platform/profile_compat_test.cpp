// The settings files through the system's profile operations, one table for both systems: on
// Windows they are the system's own profile functions, on Linux this program's, and a file
// must read and write the same on both. Byte-for-byte layout may differ (Windows may rewrite
// the whole file in its own); what a user relies on may not: the values read back, the
// byte-order mark, and what the other lines and sections still hold.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "formats/ascii.h"
#include "platform/platform.h"
#include "platform/testing/temp_dir.h"

namespace platform {
namespace {

using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kFallback = "fallback";

struct Read {
  std::string section;
  std::string key;
  std::string value;  // what the read gives, kFallback when the key is absent
};

struct Write {
  std::string section;
  std::string key;
  std::string value;
};

struct Case {
  std::string name;
  std::optional<std::string> bytes;  // none: there is no file yet
  std::vector<Read> reads;
  Write write;
  std::vector<Read> reads_after;
  // Lines the file still holds after the write, in this order (blanks at their ends and line
  // endings aside; blank lines are not counted).
  std::vector<std::string> kept;
};

const std::string kLong(3000, 'v');
const std::string kLongest(ProfileFiles::kMaxValue, 'v');

const Case kCases[] = {
    // Enclosing quotes.
    {"DoubleQuotes",
     "[Images]\r\nSaveFile=\"/tmp/s8/q.bmp\"\r\n",
     {{"Images", "SaveFile", "/tmp/s8/q.bmp"}},
     {"Images", "TileWall", "1"},
     {{"Images", "SaveFile", "/tmp/s8/q.bmp"}, {"Images", "TileWall", "1"}},
     {"[Images]", "SaveFile=\"/tmp/s8/q.bmp\"", "TileWall=1"}},
    {"QuoteForms",
     "[Images]\n"
     "Single='/tmp/s8/q.bmp'\n"
     "Outside= \t\"q\" \t\n"
     "Inside=\" q \"\n"
     "EmptyDouble=\"\"\n"
     "EmptySingle=''\n"
     "Three=\"\"\"\n"
     "Nested=\"\"q\"\"\n"
     "Pairs=\"a\" \"b\"\n"
     "Lone=\"\n"
     "LoneSingle='\n"
     "Open=\"q\n"
     "Close=q\"\n"
     "OpenSingle='q\n"
     "Mixed=\"q'\n"
     "MixedSingle='q\"\n"
     "Tail=\"q\" ; note\n",
     {{"Images", "Single", "/tmp/s8/q.bmp"},
      {"Images", "Outside", "q"},
      {"Images", "Inside", " q "},
      {"Images", "EmptyDouble", ""},
      {"Images", "EmptySingle", ""},
      {"Images", "Three", "\""},
      {"Images", "Nested", "\"q\""},
      {"Images", "Pairs", "a\" \"b"},
      {"Images", "Lone", "\""},
      {"Images", "LoneSingle", "'"},
      {"Images", "Open", "\"q"},
      {"Images", "Close", "q\""},
      {"Images", "OpenSingle", "'q"},
      {"Images", "Mixed", "\"q'"},
      {"Images", "MixedSingle", "'q\""},
      {"Images", "Tail", "\"q\" ; note"}},
     {"Images", "Open", "\"written\""},
     {{"Images", "Open", "written"}, {"Images", "Single", "/tmp/s8/q.bmp"}},
     {"Single='/tmp/s8/q.bmp'", "Close=q\""}},
    {"QuotedValueWritten",
     std::nullopt,
     {{"Images", "SaveFile", kFallback}},
     {"Images", "SaveFile", "'/tmp/s8/q.bmp'"},
     {{"Images", "SaveFile", "/tmp/s8/q.bmp"}},
     {"[Images]"}},
    {"LoneQuoteWritten",
     "[Images]\nSaveFile=x\n",
     {{"Images", "SaveFile", "x"}},
     {"Images", "SaveFile", "\""},
     {{"Images", "SaveFile", "\""}},
     {"[Images]"}},

    // A UTF-8 byte-order mark.
    {"ByteOrderMark",
     "\xEF\xBB\xBF[Images]\nTileWall=bom\n",
     {{"Images", "TileWall", "bom"}},
     {"Images", "TileWall", "new"},
     {{"Images", "TileWall", "new"}},
     {"[Images]"}},
    {"ByteOrderMarkNewKey",
     "\xEF\xBB\xBF[Images]\r\nTileWall=bom\r\n[Other]\r\nKeep=me\r\n",
     {{"Images", "TileWall", "bom"}, {"Other", "Keep", "me"}},
     {"Images", "Apply", "1"},
     {{"Images", "TileWall", "bom"}, {"Images", "Apply", "1"}, {"Other", "Keep", "me"}},
     {"[Images]", "TileWall=bom", "Apply=1", "[Other]", "Keep=me"}},
    {"ByteOrderMarkBeforeComment",
     "\xEF\xBB\xBF; settings\n[Images]\nTileWall=1\n",
     {{"Images", "TileWall", "1"}},
     {"Images", "TileWall", "0"},
     {{"Images", "TileWall", "0"}},
     {"; settings", "[Images]", "TileWall=0"}},
    {"ByteOrderMarkNewSection",
     "\xEF\xBB\xBF[Other]\nKeep=me\n",
     {{"Images", "TileWall", kFallback}},
     {"Images", "TileWall", "1"},
     {{"Images", "TileWall", "1"}, {"Other", "Keep", "me"}},
     {"[Other]", "Keep=me", "[Images]", "TileWall=1"}},

    // Several sections of one name: only the first is read and written.
    {"RepeatedSectionNewKey",
     "[Images]\nTileWall=first\n[images]\nTileWall=second\nApply=1\n",
     {{"Images", "TileWall", "first"}, {"Images", "Apply", kFallback}},
     {"Images", "Apply", "x"},
     {{"Images", "TileWall", "first"}, {"Images", "Apply", "x"}},
     {"[Images]", "TileWall=first", "Apply=x", "[images]", "TileWall=second", "Apply=1"}},
    {"RepeatedSectionExistingKey",
     "[Images]\r\nTileWall=first\r\n[Other]\r\nKeep=me\r\n[IMAGES]\r\nTileWall=second\r\n",
     {{"Images", "TileWall", "first"}},
     {"images", "tilewall", "new"},
     {{"Images", "TileWall", "new"}, {"Other", "Keep", "me"}},
     {"[Images]", "TileWall=new", "[Other]", "Keep=me", "[IMAGES]", "TileWall=second"}},
    {"RepeatedKey",
     "[Images]\nTileWall=first\nTileWall=second\n",
     {{"Images", "TileWall", "first"}},
     {"Images", "TileWall", "new"},
     {{"Images", "TileWall", "new"}},
     {"[Images]", "TileWall=new", "TileWall=second"}},

    // Names, blanks, comments and line endings.
    {"CaseOfNames",
     "[iMaGeS]\ntilewall=1\n",
     {{"Images", "TileWall", "1"}, {"IMAGES", "TILEWALL", "1"}},
     {"images", "TILEWALL", "0"},
     {{"Images", "TileWall", "0"}},
     {"[iMaGeS]"}},
    {"BlanksAroundNamesAndValues",
     " [ Images ] \r\n\t TileWall \t=\t 1 \t\r\n",
     {{"Images", "TileWall", "1"}},
     {"Images", "TileWall", "2"},
     {{"Images", "TileWall", "2"}},
     {}},
    {"BlanksAroundAWrittenValue",
     "[Images]\nTileWall=1\n",
     {{"Images", "TileWall", "1"}},
     {"Images", "TileWall", " 2 "},
     {{"Images", "TileWall", "2"}},
     {"[Images]"}},
    {"Comments",
     "; top\r\n[Images]\r\n;Apply=1\r\nTileWall=1\r\n; tail\r\n",
     {{"Images", "Apply", kFallback}, {"Images", "TileWall", "1"}},
     {"Images", "Apply", "1"},
     {{"Images", "Apply", "1"}, {"Images", "TileWall", "1"}},
     {"; top", "[Images]", ";Apply=1", "TileWall=1", "; tail", "Apply=1"}},
    {"LineFeedsOnly",
     "[Images]\nTileWall=1\n[Other]\nKeep=me\n",
     {{"Images", "TileWall", "1"}},
     {"Images", "Apply", "1"},
     {{"Images", "TileWall", "1"}, {"Images", "Apply", "1"}, {"Other", "Keep", "me"}},
     {"[Images]", "TileWall=1", "Apply=1", "[Other]", "Keep=me"}},
    {"NoFinalLineEnding",
     "[Images]\r\nTileWall=1",
     {{"Images", "TileWall", "1"}},
     {"Images", "Apply", "1"},
     {{"Images", "TileWall", "1"}, {"Images", "Apply", "1"}},
     {"[Images]", "TileWall=1", "Apply=1"}},
    {"NoFinalLineEndingNewSection",
     "[Other]\nKeep=me",
     {{"Other", "Keep", "me"}},
     {"Images", "Apply", "1"},
     {{"Images", "Apply", "1"}, {"Other", "Keep", "me"}},
     {"[Other]", "Keep=me", "[Images]", "Apply=1"}},
    {"EmptyValue",
     "[Images]\nImgDir=\nTileWall=1\n",
     {{"Images", "ImgDir", ""}, {"Images", "Apply", kFallback}},
     {"Images", "TileWall", ""},
     {{"Images", "TileWall", ""}, {"Images", "ImgDir", ""}},
     {"[Images]", "ImgDir="}},
    {"LongValue",
     "[Keep]\r\nme=1\r\n[Images]\r\nSaveFile=" + kLong + "\r\n",
     {{"Images", "SaveFile", kLongest}},
     {"Images", "SaveFile", kLongest},
     {{"Images", "SaveFile", kLongest}, {"Keep", "me", "1"}},
     {"[Keep]", "me=1", "[Images]", "SaveFile=" + kLongest}},
    {"NulInAValue",
     std::string("[Images]\nSaveFile=a\0b\n", 21),
     {{"Images", "SaveFile", "a"}},
     {"Images", "TileWall", "1"},
     {{"Images", "TileWall", "1"}},
     {"[Images]"}},
    {"NoFile",
     std::nullopt,
     {{"Images", "Apply", kFallback}},
     {"Images", "Apply", "1"},
     {{"Images", "Apply", "1"}, {"Images", "TileWall", kFallback}},
     {"[Images]", "Apply=1"}},
    {"KeysOutsideTheSection",
     "TileWall=0\n[Other]\nTileWall=9\n[Images]\nApply\nA=x=y\n",
     {{"Images", "TileWall", kFallback}, {"Images", "Apply", kFallback}, {"Images", "A", "x=y"}},
     {"Images", "TileWall", "1"},
     {{"Images", "TileWall", "1"}, {"Other", "TileWall", "9"}},
     {"[Other]", "TileWall=9", "[Images]", "A=x=y", "TileWall=1"}},
};

// The non-blank lines of a text, without the byte-order mark, line endings and blanks at
// their ends.
std::vector<std::string> LinesOf(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = formats::TrimBlanks(text.substr(0, nl));
    if (!line.empty() && line.back() == '\r')
      line = formats::TrimBlanks(line.substr(0, line.size() - 1));
    if (!line.empty()) lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::size_t CountOf(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A failing case is named, not dumped byte by byte.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ProfileCompat : public ::testing::TestWithParam<Case> {};

TEST_P(ProfileCompat, ReadsWritesAndKeeps) {
  const Case& c = GetParam();
  TempDir dir("solvane-compat");
  const std::string file = (dir / (c.name + ".ini")).string();
  if (c.bytes) WriteFile(file, *c.bytes);
  ProfileFiles& profiles = Default().profiles;

  for (const Read& read : c.reads) {
    SCOPED_TRACE("before the write: [" + read.section + "] " + read.key);
    EXPECT_EQ(profiles.Read(read.section, read.key, kFallback, file), read.value);
  }

  ASSERT_TRUE(profiles.Write(c.write.section, c.write.key, c.write.value, file).ok());
  profiles.Flush(file);

  for (const Read& read : c.reads_after) {
    SCOPED_TRACE("after the write: [" + read.section + "] " + read.key);
    EXPECT_EQ(profiles.Read(read.section, read.key, kFallback, file), read.value);
  }

  const std::string text = ReadFile(file);
  // The byte-order mark stays first when there was one, and none is added.
  const bool marked = c.bytes && c.bytes->starts_with(kByteOrderMark);
  EXPECT_EQ(text.starts_with(kByteOrderMark), marked);
  EXPECT_EQ(CountOf(text, kByteOrderMark), marked ? 1u : 0u);

  const std::vector<std::string> lines = LinesOf(text);
  std::size_t next = 0;
  for (const std::string& line : lines) {
    if (next < c.kept.size() && line == c.kept[next]) ++next;
  }
  EXPECT_EQ(next, c.kept.size()) << "not kept in order: " << c.kept[next < c.kept.size() ? next : 0]
                                 << "\nthe file:\n"
                                 << text;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(SettingsFiles, ProfileCompat, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace platform
