// What a user sees of the settings file: its content after a run, and the exit code.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e.h"

namespace {

namespace fs = std::filesystem;
using e2e::IniText;
using e2e::ReadFile;
using e2e::WriteFile;

// Each test makes a sandbox folder, usually puts a settings file at box.ini(), runs the program
// there, and compares the exit code and the whole file with the expected text. Because the
// comparison is byte for byte, key order, blanks and line endings all count. Expected paths are
// built from box.folder(), which already ends in a separator. Each table case gets a sandbox of
// its own, so no file carries over from one case to the next.
TEST(SettingsRun, FreshFolderGetsTheDefaults) {
  e2e::Sandbox box;
  e2e::Result r = box.Run({"--ignored", "argument"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const std::string f = box.folder();
  EXPECT_EQ(ReadFile(box.ini()), IniText(f + "Solvane Wallpaper.bmp", f + "images", "0", "0"));
  // Written once, the file stays as it is on the next run.
  EXPECT_EQ(box.Run().exit_code, 0);
  EXPECT_EQ(ReadFile(box.ini()), IniText(f + "Solvane Wallpaper.bmp", f + "images", "0", "0"));
  // No picture was supplied, so the run succeeds without creating the bitmap that SaveFile names.
  EXPECT_FALSE(fs::exists(f + "Solvane Wallpaper.bmp"));
}

constexpr char kBinaryText[] = "\xff\xfe\x00garbage\n[Images]\nImgDir=/bilder/\xe7\x94\xbb\n";
// The explicit length is needed because the text holds a zero byte: built from the pointer alone,
// the string would end after two bytes. The -1 drops the literal's own terminator.
const std::string kBinary(kBinaryText, sizeof kBinaryText - 1);

// Missing keys are appended in the order SaveFile, ImgDir, TileWall, Apply, using the file's own
// line ending and going before blank lines that close the section. Names match in any case:
// [images] with tilewall lacks only three keys. Present values are kept, but Apply is normalised,
// so an empty one becomes 0.
TEST(SettingsRun, FileContentAfterARun) {
  const std::string long_value(3000, 'v');
  struct Case {
    const char* name;
    std::string before;
    std::string after;  // "%" stands for the executable folder
  } cases[] = {
      {"partial section gains missing keys at its end",
       "[Other]\r\nx=1\r\n[images]\r\n  tilewall = 2 \r\n\r\n[Tail]\r\ny=2",
       "[Other]\r\nx=1\r\n[images]\r\n  tilewall = 2\r\nSaveFile=%Solvane Wallpaper.bmp\r\n"
       "ImgDir=%images\r\nApply=0\r\n\r\n[Tail]\r\ny=2"},
      {"empty values stay empty", "[Images]\nSaveFile=\nImgDir=\nTileWall=\nApply=\n",
       "[Images]\nSaveFile=\nImgDir=\nTileWall=\nApply=0\n"},
      {"any TileWall text is kept", "[Images]\nTileWall=center me \"please\"\n",
       "[Images]\nTileWall=center me \"please\"\nSaveFile=%Solvane Wallpaper.bmp\n"
       "ImgDir=%images\nApply=0\n"},
      {"no final newline", "; comment\n[Images]\nApply=1",
       "; comment\n[Images]\nApply=1\nSaveFile=%Solvane Wallpaper.bmp\nImgDir=%images\n"
       "TileWall=0\n"},
      {"long values are cut to 2047 bytes",
       "[Images]\nSaveFile=" + long_value + "\nImgDir=d\nTileWall=t\nApply=0\n",
       "[Images]\nSaveFile=" + long_value.substr(0, 2047) + "\nImgDir=d\nTileWall=t\nApply=0\n"},
      {"duplicate sections and keys: the first wins",
       "[Images]\nApply=1\nApply=0\n[Images]\nImgDir=second\n",
       "[Images]\nApply=1\nApply=0\nSaveFile=%Solvane Wallpaper.bmp\nImgDir=%images\n"
       "TileWall=0\n[Images]\nImgDir=second\n"},
      {"binary and non-ASCII lines are kept", kBinary,
       kBinary + "SaveFile=%Solvane Wallpaper.bmp\nTileWall=0\nApply=0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Sandbox box;
    WriteFile(box.ini(), c.before);
    e2e::Result r = box.Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(box.ini()), e2e::WithFolder(c.after, box.folder()));
  }
}

// A value counts as 1 when the whole text is a nonzero integer, decimal or hexadecimal after $, x
// or 0x. Hexadecimal may fill 32 bits, so $FFFFFFFF gives 1 and $100000000 gives 0; decimal must
// fit a signed 32-bit integer, so 2147483648 gives 0.
TEST(SettingsRun, ApplyValuesAreWrittenBackAsOneOrZero) {
  struct Case {
    const char* value;
    const char* written;
  } cases[] = {
      {"1", "1"},           {"2", "1"},         {"-1", "1"},          {"0x10", "1"},
      {"0X10", "1"},        {"$1f", "1"},       {"x1F", "1"},         {"+7", "1"},
      {"-2147483648", "1"}, {"$FFFFFFFF", "1"}, {"0x000000001", "1"}, {"0", "0"},
      {"00", "0"},          {"-0", "0"},        {"$0", "0"},          {"yes", "0"},
      {"true", "0"},        {"1.0", "0"},       {"1x", "0"},          {"0x", "0"},
      {"$", "0"},           {"-$1", "0"},       {"- 1", "0"},         {"2147483648", "0"},
      {"$100000000", "0"},  {"", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    e2e::Sandbox box;
    WriteFile(box.ini(), IniText("s", "d", "0", c.value));
    ASSERT_EQ(box.Run().exit_code, 0);
    EXPECT_EQ(ReadFile(box.ini()), IniText("s", "d", "0", c.written));
  }
}

TEST(SettingsRun, UnwritableSettingsEndWithTheRuntimeError) {
  struct Case {
    const char* name;
    void (*setup)(const e2e::Sandbox&);
  } cases[] = {
      {"read-only file", [](const e2e::Sandbox& b) { fs::permissions(b.ini(), fs::perms(0444)); }},
      {"read-only folder",
       [](const e2e::Sandbox& b) { fs::permissions(b.dir(), fs::perms(0555)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Sandbox box;
    fs::create_directory(box.dir() / "images");
    const std::string before = IniText("s", "d", "0", "1") + "[Keep]\nme=1\n";
    WriteFile(box.ini(), before);
    // This comes after the folder and the file are made, since the second case takes away the
    // write permission that making them needs.
    c.setup(box);
    e2e::Result r = box.Run();
    EXPECT_EQ(r.exit_code, 217);
    // The file already holds what the run writes back, and is refused all the same. The report
    // names the file and gives the system's reason (also for root: the settings are refused
    // by their permission bits).
    EXPECT_TRUE(e2e::IsFailureReport(r.err, box.folder() + "Solvane.ini に書き込めません"));
    EXPECT_EQ(ReadFile(box.ini()), before);
    EXPECT_EQ(r.out, "");
  }
}

TEST(SettingsRun, SettingsFileThatIsAFolder) {
  e2e::Sandbox box;
  fs::create_directory(box.ini());
  e2e::Result r = box.Run();
  EXPECT_EQ(r.exit_code, 217);
  EXPECT_TRUE(e2e::IsFailureReport(r.err, box.folder() + "Solvane.ini に書き込めません"));
  // The failed run must not have replaced the folder with a file.
  EXPECT_TRUE(fs::is_directory(box.ini()));
}

}  // namespace

namespace {

TEST(SettingsRun, LargeFileWithLongLinesKeepsItsOtherLines) {
  e2e::Sandbox box;
  std::string junk;
  // Adds numbered sections until the text reaches 8 MiB. Each name is unique within junk, though
  // junk appears twice in the file.
  for (int i = 0; junk.size() < (8u << 20); ++i) junk += "[s" + std::to_string(i) + "]\nk=v\n";
  // At 64 KiB this line is far beyond the 2047 bytes kept of a settings value, yet it must survive
  // whole, both outside [Images] and inside it.
  const std::string long_line = "note=" + std::string(64 * 1024, 'x') + "\n";
  WriteFile(box.ini(), junk + long_line + "[Images]\n" + long_line + "Apply=$10\n" + junk);
  ASSERT_EQ(box.Run().exit_code, 0);
  const std::string f = box.folder();
  // $10 is 16, so Apply becomes 1 where it stands. The three missing keys follow it, ahead of the
  // second junk block's first section.
  EXPECT_EQ(ReadFile(box.ini()), junk + long_line + "[Images]\n" + long_line + "Apply=1\n" +
                                     "SaveFile=" + f + "Solvane Wallpaper.bmp\nImgDir=" + f +
                                     "images\nTileWall=0\n" + junk);
}

}  // namespace
