// MATE, headless: Caja draws the desktop and its background from org.mate.background, its
// settings through the real dconf.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bmp/testing/bmp_builder.h"
#include "tests/desktops/gsettings_helpers.h"
#include "tests/desktops/session.h"

namespace desktops {
namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr const char* kSchema = "org.mate.background";

// picture: a file for org.mate.background's picture-filename before Caja starts. Caja empties
// the key soon after it starts where the file it names is missing (the schema's default is).
bool StartCaja(Session& s, const std::string& picture = "") {
  s.Set("GSETTINGS_BACKEND", "dconf");
  s.Set("XDG_CURRENT_DESKTOP", "MATE");
  if (!s.StartSessionBus()) return false;
  if (!picture.empty() &&
      s.Run({"gsettings", "set", kSchema, "picture-filename", picture}).exit_code != 0) {
    return false;
  }
  s.Start("caja", {"caja", "--force-desktop", "--no-default-window"});
  return WaitUntil([&] { return s.NameOwned("org.mate.Caja"); });
}

TEST(Mate, RunRecordsAndShowsThePictureCentredAndTheNextPictureAtTheSamePath) {
  ASSERT_TRUE(OnPath("caja")) << "caja is not installed (scripts/test-desktops installs it)";
  Session s(kWidth, kHeight);
  ASSERT_TRUE(StartCaja(s)) << s.Logs();
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-filename"), Quoted(s.save_file()));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-options"), "'centered'");
  EXPECT_TRUE(s.WaitForColour(kWidth / 2, kHeight / 2, 0xC01010))
      << s.PixelAt(kWidth / 2, kHeight / 2) << "\n"
      << s.Logs();
  EXPECT_NE(s.PixelAt(kWidth - 5, kHeight - 5), "C01010");

  s.OnlyPicture("green.bmp", SolidBmp(40, 20, 0x10C010));
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
  EXPECT_TRUE(s.WaitForColour(kWidth / 2, kHeight / 2, 0x10C010))
      << s.PixelAt(kWidth / 2, kHeight / 2) << "\n"
      << s.Logs();
}

TEST(Mate, TiledIsRecordedAndShownFromTheTopLeft) {
  ASSERT_TRUE(OnPath("caja")) << "caja is not installed (scripts/test-desktops installs it)";
  Session s(kWidth, kHeight);
  ASSERT_TRUE(StartCaja(s)) << s.Logs();
  // 40 x 20: its left half red, its right half blue.
  s.OnlyPicture("halves.bmp", bmp::testing::Bmp24(40, 20, [](int x, int) {
                  return x < 20 ? 0xC01010u : 0x1010C0u;
                }));
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/true)));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-options"), "'wallpaper'");
  EXPECT_EQ(SettingOf(s, kSchema, "picture-filename"), Quoted(s.save_file()));
  // Away from the desktop's icons at the top left: 885 = 22 * 40 + 5, 905 = 22 * 40 + 25.
  EXPECT_TRUE(s.WaitForColour(885, 705, 0xC01010)) << s.PixelAt(885, 705) << "\n" << s.Logs();
  EXPECT_EQ(s.PixelAt(905, 705), "1010C0");
  EXPECT_EQ(s.PixelAt(925, 725), "C01010");
  EXPECT_EQ(s.PixelAt(kWidth / 2 + 5, kHeight / 2), "1010C0");
}

// LockScreen: mate-screensaver's picture-filename names the bitmap (its schema from
// mate-screensaver-common); without the key it keeps what it had.
TEST(Mate, LockScreenSetsTheScreensaversPictureOnlyWithTheKey) {
  ASSERT_TRUE(OnPath("caja")) << "caja is not installed (scripts/test-desktops installs it)";
  Session s(kWidth, kHeight);
  // No system bus: the machine's AccountsService is never reached.
  s.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (s.runtime_dir() / "no-system-bus").string());
  ASSERT_TRUE(StartCaja(s)) << s.Logs();
  constexpr const char* kLocker = "org.mate.screensaver";
  const std::string before = SettingOf(s, kLocker, "picture-filename");
  ASSERT_TRUE(before.starts_with("'/")) << before << " (mate-screensaver-common has the schema)";
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
  EXPECT_EQ(SettingOf(s, kLocker, "picture-filename"), before);
  ASSERT_TRUE(Quiet(s.RunSolvaneWith("LockScreen=1\n")));
  EXPECT_EQ(SettingOf(s, kLocker, "picture-filename"), Quoted(s.save_file()));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-filename"), Quoted(s.save_file()));
}

// A 2:1 picture on the 4:3 screen in Caja's zoom, scaled and stretched layouts (its icons at
// the top left cover a few of the points looked at), and how the other styles are recorded.
TEST(Mate, StylesAreRecordedAndShownByCaja) {
  ASSERT_TRUE(OnPath("caja")) << "caja is not installed (scripts/test-desktops installs it)";
  Session s(kWidth, kHeight);
  ASSERT_TRUE(StartCaja(s)) << s.Logs();
  s.OnlyPicture("wide.bmp", WidePicture());
  ExpectWideStylesShown(s, kSchema, /*allowed=*/40);
  ASSERT_TRUE(Quiet(s.RunSolvaneStyled("span")));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-options"), "'spanned'");
}

// Two monitors of different sizes that leave some of the root uncovered, as Caja sees them
// too: the run's desktop step sees one composed picture of the whole root, which Caja, spanning
// it over the root, shows pixel for pixel; so a run with PerMonitor gives each monitor its own
// picture.
TEST(Mate, MonitorsOfDifferentSizesTakeOnePictureOfTheWholeRootSpanned) {
  ASSERT_TRUE(OnPath("caja")) << "caja is not installed (scripts/test-desktops installs it)";
  Session s(kUnevenWidth, kUnevenHeight);
  ASSERT_TRUE(SplitRootUnevenly(s));
  ASSERT_TRUE(StartCaja(s)) << s.Logs();
  EXPECT_EQ(s.MonitorsSeen(), "composed 1800x800\nscreen 1024x768+0+0\n 640x480+1024+100\n");
  EXPECT_EQ(s.ScreenSeen(), "screen 1800x800+0+0\n");
  const std::vector<Part> parts = {
      {kUnevenLeft, kRed}, {kUnevenRight, kGreen}, {{1024, 0, 640, 100}, kBlue}};
  s.OnlyPicture("layout.bmp", PartsBmp(kUnevenWidth, kUnevenHeight, parts));
  ASSERT_TRUE(Quiet(s.RunSolvaneStyled("span")));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-options"), "'spanned'");
  EXPECT_EQ(SettingOf(s, kSchema, "picture-filename"), Quoted(s.save_file()));
  std::string why;
  // Caja's icons at the top left cover a few of the points looked at.
  std::vector<Part> shown = parts;
  shown.push_back({{1664, 0, 136, 800}, 0});
  EXPECT_TRUE(s.WaitForParts(shown, &why, /*allowed=*/40)) << why;

  // PerMonitor: such a picture of each monitor's own picture, filled.
  RedAndGreenPictures(s);
  ASSERT_TRUE(Quiet(s.RunSolvaneWith("PerMonitor=1\nStyle=fill\n")));
  EXPECT_EQ(BmpSize(s.save_file()), "1800x800");
  EXPECT_EQ(SettingOf(s, kSchema, "picture-filename"), Quoted(s.save_file()));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-options"), "'spanned'");
  EXPECT_EQ(s.WaitForOwnPictures({kUnevenLeft, kUnevenRight}, {kRed, kGreen}, /*allowed=*/40), "");
}

// A SaveFile that is not UTF-8 cannot be a GSettings string: it is not recorded there, quietly
// (no GLib critical, which G_DEBUG=fatal-criticals would make fatal), and the next way that
// applies, the X root, shows it.
TEST(Mate, APathThatIsNotUtf8IsNotRecorded) {
  ASSERT_TRUE(OnPath("caja")) << "caja is not installed (scripts/test-desktops installs it)";
  Session s(kWidth, kHeight);
  const std::filesystem::path earlier = s.box().dir() / "earlier.bmp";
  e2e::WriteFile(earlier, SolidBmp(8, 8, 0x1010C0));
  ASSERT_TRUE(StartCaja(s, earlier.string())) << s.Logs();
  const std::string before = SettingOf(s, kSchema, "picture-filename");
  ASSERT_EQ(before, Quoted(earlier.string()));
  const std::filesystem::path folder = s.box().dir() / "\xff\xfe latin-1 \xe9";
  std::filesystem::create_directory(folder);
  s.set_save_file((folder / "w.bmp").string());
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  s.Set("G_DEBUG", "fatal-criticals");
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-filename"), before);
  EXPECT_TRUE(desktops::testing::RootPixmapProperty(s.display(), "_XROOTPMAP_ID").has_value());
  EXPECT_TRUE(std::filesystem::exists(s.save_file()));
}

}  // namespace
}  // namespace desktops
