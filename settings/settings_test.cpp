#include "settings/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "platform/memory/memory_platform.h"
#include "platform/testing/wrappers.h"

namespace settings {
namespace {

using platform::testing::RefusingProfiles;

using base::Failure;
using base::FailureKind;
using base::Status;
using platform::memory::MemoryPlatform;

class LoadSettingsTest : public ::testing::Test {
 protected:
  std::string ini() const { return memory_.folder() + "Solvane.ini"; }
  MemoryPlatform memory_;
  RefusingProfiles profiles_{memory_.platform().profiles};
};

TEST_F(LoadSettingsTest, FreshFolderGetsTheDefaultsWrittenBackInOrder) {
  const Settings s = LoadSettings(memory_.platform().program, profiles_);
  const std::string f = memory_.folder();
  EXPECT_EQ(s.save_file, f + "Solvane Wallpaper.bmp");
  EXPECT_EQ(s.image_dir, f + "images");
  EXPECT_EQ(s.tile_wall, "0");
  EXPECT_FALSE(s.apply);
  EXPECT_EQ(s.placement, layout::Placement::kCentre);
  EXPECT_EQ(profiles_.writes,
            (std::vector<std::string>{"SaveFile", "ImgDir", "TileWall", "Apply"}));
  EXPECT_EQ(profiles_.flushes, 1);
  EXPECT_EQ(memory_.File(ini()), "[Images]\nSaveFile=" + f + "Solvane Wallpaper.bmp\nImgDir=" + f +
                                     "images\nTileWall=0\nApply=0\n");
}

TEST_F(LoadSettingsTest, ValuesAreReadAndApplyWrittenAsOneOrZero) {
  memory_.AddFile(ini(), "[images]\nsavefile=s\nIMGDIR=d\nTileWall=center\nApply=$1f\n");
  const Settings s = LoadSettings(memory_.platform().program, profiles_);
  EXPECT_EQ(s.save_file, "s");
  EXPECT_EQ(s.image_dir, "d");
  EXPECT_EQ(s.tile_wall, "center");
  EXPECT_TRUE(s.apply);
  EXPECT_EQ(memory_.File(ini()), "[images]\nsavefile=s\nIMGDIR=d\nTileWall=center\nApply=1\n");
}

TEST(ParseStyle, WordsCaseAndBlanks) {
  using layout::Placement;
  struct Case {
    std::string text;
    std::optional<Placement> style;
  } cases[] = {
      {"center", Placement::kCentre},  {"centre", Placement::kCentre},
      {"CENTER", Placement::kCentre},  {"Centre", Placement::kCentre},
      {"tile", Placement::kTile},      {"stretch", Placement::kStretch},
      {"Fit", Placement::kFit},        {"fILL", Placement::kFill},
      {"span", Placement::kSpan},      {"  fill\t", Placement::kFill},
      {"\t span  ", Placement::kSpan}, {"", std::nullopt},
      {"   ", std::nullopt},           {"fits", std::nullopt},
      {"fi ll", std::nullopt},         {"centred", std::nullopt},
      {"zoom", std::nullopt},          {"1", std::nullopt},
      {"\"fit\"", std::nullopt},      // the file's quotes are taken off before
      {"f\xc4\xb1ll", std::nullopt},  // a dotless i is no ASCII letter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseStyle(c.text), c.style);
  }
}

// Style, Upright, PerMonitor and LockScreen are read, never written; a Style decides the
// placement over TileWall.
TEST_F(LoadSettingsTest, StyleUprightPerMonitorAndLockScreenAreReadAndNeverWritten) {
  using layout::Placement;
  struct Case {
    std::string lines;
    std::optional<Placement> style;
    std::optional<std::string> unknown;
    bool upright;
    Placement placement;
    bool per_monitor = false;
    bool lock_screen = false;
  } cases[] = {
      {"", std::nullopt, std::nullopt, false, Placement::kTile},
      {"Style=\nUpright=\n", std::nullopt, std::nullopt, false, Placement::kTile},
      {"Style=fit\n", Placement::kFit, std::nullopt, false, Placement::kFit},
      {"style = \" Centre \"\n", Placement::kCentre, std::nullopt, false, Placement::kCentre},
      {"Style='span'\n", Placement::kSpan, std::nullopt, false, Placement::kSpan},
      {"Style=zoom\nUpright=1\n", std::nullopt, "zoom", true, Placement::kTile},
      {"Style=\"\"\n", std::nullopt, std::nullopt, false, Placement::kTile},
      {"Upright=$10\n", std::nullopt, std::nullopt, true, Placement::kTile},
      {"Upright=yes\n", std::nullopt, std::nullopt, false, Placement::kTile},
      {"Upright=0\nStyle=tile\n", Placement::kTile, std::nullopt, false, Placement::kTile},
      {"PerMonitor=1\n", std::nullopt, std::nullopt, false, Placement::kTile, true},
      {"permonitor = 0x2\n", std::nullopt, std::nullopt, false, Placement::kTile, true},
      {"PerMonitor=0\n", std::nullopt, std::nullopt, false, Placement::kTile, false},
      {"PerMonitor=on\n", std::nullopt, std::nullopt, false, Placement::kTile, false},
      {"LockScreen=1\n", std::nullopt, std::nullopt, false, Placement::kTile, false, true},
      {"lockscreen = $FFFFFFFF\n", std::nullopt, std::nullopt, false, Placement::kTile, false,
       true},
      {"LockScreen=-2\nPerMonitor=1\n", std::nullopt, std::nullopt, false, Placement::kTile, true,
       true},
      {"LockScreen=0\n", std::nullopt, std::nullopt, false, Placement::kTile, false, false},
      {"LockScreen=yes\n", std::nullopt, std::nullopt, false, Placement::kTile, false, false},
      {"LockScreen=\n", std::nullopt, std::nullopt, false, Placement::kTile, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string text = "[Images]\nSaveFile=s\nImgDir=d\nTileWall=1\nApply=0\n" + c.lines;
    memory_.AddFile(ini(), text);
    profiles_.writes.clear();
    const Settings s = LoadSettings(memory_.platform().program, profiles_);
    EXPECT_EQ(s.style, c.style);
    EXPECT_EQ(s.unknown_style, c.unknown);
    EXPECT_EQ(s.upright, c.upright);
    EXPECT_EQ(s.placement, c.placement);
    EXPECT_EQ(s.per_monitor, c.per_monitor);
    EXPECT_EQ(s.lock_screen, c.lock_screen);
    EXPECT_EQ(s.tile_wall, "1");
    EXPECT_EQ(profiles_.writes,
              (std::vector<std::string>{"SaveFile", "ImgDir", "TileWall", "Apply"}));
    EXPECT_EQ(memory_.File(ini()), text);  // left byte for byte
  }
}

// MatchShape is read as Apply is, MinSize as a percentage from 1 to 1000; neither is written. A
// MinSize that is none is kept as read for its warning, a blank one counts as absent.
TEST_F(LoadSettingsTest, MatchShapeAndMinSizeAreReadAndNeverWritten) {
  struct Case {
    std::string lines;
    bool match_shape;
    int min_size;
    std::optional<std::string> refused = std::nullopt;
  } cases[] = {
      {"", false, 0},
      {"MatchShape=1\n", true, 0},
      {"matchshape = $FF\n", true, 0},
      {"MatchShape=0\nMinSize=\n", false, 0},
      {"MatchShape=yes\nMinSize= \t\n", false, 0},
      {"MinSize=100\n", false, 100},
      {"MinSize=1\nMatchShape=-1\n", true, 1},
      {"MinSize=1000\n", false, 1000},
      {"MinSize=0x32\n", false, 50},
      {"MinSize=\"75\"\n", false, 75},
      {"MinSize=0\n", false, 0, "0"},
      {"MinSize=1001\n", false, 0, "1001"},
      {"MinSize=-5\n", false, 0, "-5"},
      {"MinSize=100%\n", false, 0, "100%"},
      {"MinSize=big\n", false, 0, "big"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string text = "[Images]\nSaveFile=s\nImgDir=d\nTileWall=1\nApply=0\n" + c.lines;
    memory_.AddFile(ini(), text);
    profiles_.writes.clear();
    const Settings s = LoadSettings(memory_.platform().program, profiles_);
    EXPECT_EQ(s.match_shape, c.match_shape);
    EXPECT_EQ(s.min_size, c.min_size);
    EXPECT_EQ(s.refused_min_size, c.refused);
    EXPECT_EQ(profiles_.writes,
              (std::vector<std::string>{"SaveFile", "ImgDir", "TileWall", "Apply"}));
    EXPECT_EQ(memory_.File(ini()), text);  // left byte for byte
  }
  EXPECT_EQ(RefusedMinSizeWarning("100%"),
            "MinSize: \"100%\" is not a percentage from 1 to 1000; left out");
}

TEST(UnknownStyleWarning, NamesTheValueAndTheAcceptedOnes) {
  EXPECT_EQ(UnknownStyleWarning("zoom"),
            "Style: \"zoom\" is not one of center, centre, tile, stretch, fit, fill, "
            "span; TileWall decides the layout");
}

// Only "1" tiles, whatever else the text holds.
TEST(PlacementOfTileWall, OnlyExactlyOneTiles) {
  using layout::Placement;
  struct Case {
    std::string tile_wall;
    Placement placement;
    bool per_monitor = false;
  } cases[] = {
      {"1", Placement::kTile},    {"0", Placement::kCentre},    {"", Placement::kCentre},
      {"01", Placement::kCentre}, {" 1", Placement::kCentre},   {"1 ", Placement::kCentre},
      {"2", Placement::kCentre},  {"tile", Placement::kCentre}, {"\t1\n", Placement::kCentre},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tile_wall);
    EXPECT_EQ(PlacementOfTileWall(c.tile_wall), c.placement);
  }
}

TEST_F(LoadSettingsTest, RefusedWriteFailsNamingTheFileAndTheReason) {
  for (std::size_t allowed : {0u, 2u}) {
    SCOPED_TRACE(allowed);
    profiles_.writes.clear();
    profiles_.allowed = allowed;
    try {
      LoadSettings(memory_.platform().program, profiles_);
      FAIL() << "no failure raised";
    } catch (const Failure& f) {
      EXPECT_EQ(f.kind(), FailureKind::kGeneral);
      EXPECT_EQ(f.message(), ini() + " に書き込めません");
      EXPECT_EQ(f.reason(), "refused by the test");
      EXPECT_EQ(f.Cause(), ini() + " に書き込めません: refused by the test");
    }
    EXPECT_EQ(profiles_.writes.size(), allowed + 1);
    EXPECT_EQ(profiles_.flushes, 0);
  }
}

TEST_F(LoadSettingsTest, ReadOnlySettingsFileGivesThePlatformsReason) {
  memory_.AddFile(ini(), "[Images]\nApply=1\n");
  memory_.SetReadOnly(ini());
  try {
    LoadSettings(memory_.platform().program, memory_.platform().profiles);
    FAIL() << "no failure raised";
  } catch (const Failure& f) {
    EXPECT_EQ(f.message(), ini() + " に書き込めません");
    EXPECT_FALSE(f.reason().empty());
  }
  EXPECT_EQ(memory_.File(ini()), "[Images]\nApply=1\n");
}

// A program whose folder the system does not tell reads and writes nothing: no settings file of
// the current folder stands in for its own.
TEST(LoadSettings, UnknownProgramFolderFailsBeforeAnyValue) {
  MemoryPlatform memory("");
  RefusingProfiles profiles(memory.platform().profiles);
  try {
    LoadSettings(memory.platform().program, profiles);
    FAIL() << "no failure raised";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), FailureKind::kGeneral);
    EXPECT_EQ(f.message(), kNoProgramFolder);
    EXPECT_FALSE(f.reason().empty());
  }
  EXPECT_TRUE(profiles.writes.empty());
  EXPECT_FALSE(memory.File("Solvane.ini"));
}

TEST(ParseInteger, Values) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"1", 1},
      {"  -1", -1},
      {"+7", 7},
      {"0x10", 16},
      {"$1f", 31},
      {"X1F", 31},
      {"$FFFFFFFF", -1},
      {"0x80000000", INT32_MIN},
      {"$000000000001", 1},
      {"-2147483648", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$123456789", std::nullopt},
      {"1 ", std::nullopt},
      {" ", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+$1", std::nullopt},
      {"-0x1", std::nullopt},
      {"0x", std::nullopt},
      {"0xg", std::nullopt},
      {"\t1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseInteger(c.text), c.value);
  }
}

}  // namespace
}  // namespace settings
