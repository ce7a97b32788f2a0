// The desktop values as written into the in-memory desktop, through a wrapper that records
// every operation and refuses the writes a test names.
#include "desktops/record.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/failure.h"
#include "desktops/memory/memory_desktop.h"
#include "desktops/testing/wrappers.h"
#include "platform/memory/memory_platform.h"
#include "platform/testing/wrappers.h"

namespace {

using base::Failure;
using base::FailureKind;
using platform::memory::MemoryPlatform;
using platform::testing::RecordingDesktop;
using Log = std::vector<std::string>;

class RecordWallpaperTest : public ::testing::Test {
 protected:
  // The values a previous run left.
  void PutOld() {
    std::unique_ptr<platform::DesktopSettings> settings;
    ASSERT_TRUE(memory_.platform().desktop.OpenSettings(&settings).ok());
    ASSERT_TRUE(settings->SetText("TileWallpaper", "0").ok());
    ASSERT_TRUE(settings->SetText("Wallpaper", "/old.bmp").ok());
  }
  std::string Stored(const std::string& name) const {
    return memory_.DesktopValue(name).value_or("<none>");
  }
  // The cause of the failure that recording raises, or "" when it completes.
  std::string Record(const std::string& tile_wall, const std::string& save_file,
                     layout::Placement placement = layout::Placement::kTile) {
    try {
      desktops::RecordWallpaper(desktop_, shown_, tile_wall, save_file, placement, std::nullopt);
    } catch (const Failure& f) {
      EXPECT_EQ(f.kind(), FailureKind::kRegistry);
      return f.Cause();
    }
    return "";
  }

  MemoryPlatform memory_;
  RecordingDesktop desktop_{memory_.platform().desktop};
  desktops::memory::MemoryDesktop running_{memory_};
  desktops::testing::RecordingDesktop shown_{running_, desktop_.log};
};

TEST_F(RecordWallpaperTest, BothValuesWrittenInOrderThenTheSettingsClosed) {
  EXPECT_EQ(Record("1", "/home/u/Solvane Wallpaper.bmp"), "");
  EXPECT_EQ(desktop_.log,
            (Log{"open", "set TileWallpaper = 1", "set Wallpaper = /home/u/Solvane Wallpaper.bmp",
                 "close", "record /home/u/Solvane Wallpaper.bmp tiled"}));
  EXPECT_EQ(Stored("TileWallpaper"), "1");
  EXPECT_EQ(Stored("Wallpaper"), "/home/u/Solvane Wallpaper.bmp");
}

TEST_F(RecordWallpaperTest, TextsAreStoredUnchanged) {
  struct Case {
    const char* name;
    std::string tile_wall, save_file;
  } cases[] = {
      {"digits", "0", "/x/Solvane Wallpaper.bmp"},
      {"any text at all", " center me \"please\" \\", "relative\\path with \"quotes\""},
      {"empty texts", "", ""},
      {"double-byte characters", "2",
       "/home/\xe5\xa3\x81\xe7\xb4\x99/\xe7\x94\xbb\xe5\x83\x8f.bmp"},
      {"line breaks and tabs", "\t1\n", "/a\r\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutOld();
    desktop_.log.clear();
    EXPECT_EQ(Record(c.tile_wall, c.save_file, layout::Placement::kCentre), "");
    ASSERT_EQ(desktop_.log.size(), 5u);
    EXPECT_EQ(desktop_.log[1], "set TileWallpaper = " + c.tile_wall);
    EXPECT_EQ(desktop_.log[2], "set Wallpaper = " + c.save_file);
    EXPECT_EQ(desktop_.log[4], "record " + c.save_file + " centred");
    EXPECT_EQ(Stored("TileWallpaper"), c.tile_wall);
    EXPECT_EQ(Stored("Wallpaper"), c.save_file);
  }
}

TEST_F(RecordWallpaperTest, SettingsThatCannotBeOpenedFailTheFirstValueWithTheOpensReason) {
  memory_.SetDesktopKeyExists(false);
  const std::string cause = Record("1", "/new.bmp");
  EXPECT_EQ(cause, "'TileWallpaper' の設定に失敗しました: no desktop key");
  ASSERT_EQ(desktop_.log.size(), 1u);
  EXPECT_EQ(desktop_.log[0], "open failed: no desktop key");
  EXPECT_EQ(Stored("TileWallpaper"), "<none>");
  EXPECT_EQ(Stored("Wallpaper"), "<none>");
}

TEST_F(RecordWallpaperTest, RefusedFirstWriteStopsBeforeTheSecond) {
  PutOld();
  desktop_.refused = {"TileWallpaper"};
  EXPECT_EQ(Record("1", "/new.bmp"), "'TileWallpaper' の設定に失敗しました: refused by the test");
  EXPECT_EQ(desktop_.log, (Log{"open", "set TileWallpaper = 1", "close"}));
  EXPECT_EQ(Stored("TileWallpaper"), "0");
  EXPECT_EQ(Stored("Wallpaper"), "/old.bmp");
}

TEST_F(RecordWallpaperTest, RefusedSecondWriteKeepsTheFirst) {
  PutOld();
  desktop_.refused = {"Wallpaper"};
  EXPECT_EQ(Record("1", "/new.bmp"), "'Wallpaper' の設定に失敗しました: refused by the test");
  EXPECT_EQ(desktop_.log.back(), "close");  // nothing more is recorded after a failure
  EXPECT_EQ(Stored("TileWallpaper"), "1");
  EXPECT_EQ(Stored("Wallpaper"), "/old.bmp");
}

// With a Style, TileWallpaper is the style's and WallpaperStyle follows the other two, as
// Windows reads them; TileWall's own text is not used.
TEST_F(RecordWallpaperTest, StyleWritesItsTileWallpaperThenWallpaperStyle) {
  using layout::Placement;
  struct Case {
    Placement style;
    const char* tile;
    const char* wallpaper_style;
  } cases[] = {
      {Placement::kCentre, "0", "0"},  {Placement::kTile, "1", "0"},
      {Placement::kStretch, "0", "2"}, {Placement::kFit, "0", "6"},
      {Placement::kFill, "0", "10"},   {Placement::kSpan, "0", "22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(layout::PlacementName(c.style));
    desktop_.log.clear();
    desktops::RecordWallpaper(desktop_, shown_, "anything", "/w.bmp", c.style, c.style);
    EXPECT_EQ(desktop_.log,
              (Log{"open", std::string("set TileWallpaper = ") + c.tile, "set Wallpaper = /w.bmp",
                   std::string("set WallpaperStyle = ") + c.wallpaper_style, "close",
                   std::string("record /w.bmp ") + layout::PlacementName(c.style)}));
    EXPECT_EQ(Stored("TileWallpaper"), c.tile);
    EXPECT_EQ(Stored("WallpaperStyle"), c.wallpaper_style);
  }
}

TEST_F(RecordWallpaperTest, WithoutStyleNoWallpaperStyleIsWritten) {
  EXPECT_EQ(Record("0", "/w.bmp", layout::Placement::kCentre), "");
  EXPECT_EQ(Stored("WallpaperStyle"), "<none>");
}

TEST_F(RecordWallpaperTest, RefusedWallpaperStyleFailsNamingItAfterTheOtherTwo) {
  PutOld();
  desktop_.refused = {"WallpaperStyle"};
  try {
    desktops::RecordWallpaper(desktop_, shown_, "1", "/new.bmp", layout::Placement::kFill,
                              layout::Placement::kFill);
    FAIL() << "no failure raised";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), FailureKind::kRegistry);
    EXPECT_EQ(f.Cause(), "'WallpaperStyle' の設定に失敗しました: refused by the test");
  }
  EXPECT_EQ(desktop_.log, (Log{"open", "set TileWallpaper = 0", "set Wallpaper = /new.bmp",
                               "set WallpaperStyle = 10", "close"}));
  EXPECT_EQ(Stored("TileWallpaper"), "0");
  EXPECT_EQ(Stored("Wallpaper"), "/new.bmp");
  EXPECT_EQ(Stored("WallpaperStyle"), "<none>");
}

TEST(RecordWallpaperMessage, NamesTheValue) {
  EXPECT_EQ(base::Substitute(desktops::kSetFailed, "Wallpaper"),
            "'Wallpaper' の設定に失敗しました");
}

}  // namespace
