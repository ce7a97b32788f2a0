// GNOME Shell 43 on X, headless: a shell mode of the test's own without the overview, its
// settings through the real dconf.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testing/xvfb.h"
#include "tests/desktops/gsettings_helpers.h"
#include "tests/desktops/session.h"

namespace desktops {
namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr const char* kSchema = "org.gnome.desktop.background";

// The session's settings stored by dconf (its service started by the session bus), the
// desktop named GNOME.
void AsGnome(Session& s) {
  s.Set("GSETTINGS_BACKEND", "dconf");
  s.Set("XDG_CURRENT_DESKTOP", "GNOME");
}

// Starts the shell in a mode that opens on the desktop rather than the overview; true once it
// owns its name on the bus.
bool StartShell(Session& s) {
  const std::filesystem::path share = s.box().dir() / "share";
  std::filesystem::create_directories(share / "gnome-shell/modes");
  e2e::WriteFile(share / "gnome-shell/modes/desktop-test.json",
                 R"({"parentMode":"user","hasOverview":false})");
  s.Set("XDG_DATA_DIRS", share.string() + ":/usr/local/share:/usr/share");
  AsGnome(s);
  if (!s.StartSessionBus() || !s.StartSystemBus()) return false;
  s.Start("gnome-shell", {"gnome-shell", "--x11", "--mode=desktop-test"});
  return WaitUntil([&] { return s.NameOwned("org.gnome.Shell"); });
}

TEST(Gnome, RunRecordsAndShowsThePictureCentredAndTheNextPictureAtTheSamePath) {
  ASSERT_TRUE(OnPath("gnome-shell"))
      << "gnome-shell is not installed (scripts/test-desktops installs it)";
  Session s(kWidth, kHeight);
  ASSERT_TRUE(StartShell(s)) << s.Logs();
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-uri"), Quoted(FileUri(s.save_file())));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-uri-dark"), Quoted(FileUri(s.save_file())));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-options"), "'centered'");
  EXPECT_TRUE(s.WaitForColour(kWidth / 2, kHeight / 2, 0xC01010))
      << s.PixelAt(kWidth / 2, kHeight / 2) << "\n"
      << s.Logs();
  EXPECT_NE(s.PixelAt(5, kHeight - 5), "C01010");
  // Shown by the shell: the X root under it was left alone.
  EXPECT_FALSE(platform::testing::RootPixmapProperty(s.display(), "_XROOTPMAP_ID"));

  s.OnlyPicture("green.bmp", SolidBmp(40, 20, 0x10C010));
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
  EXPECT_TRUE(s.WaitForColour(kWidth / 2, kHeight / 2, 0x10C010))
      << s.PixelAt(kWidth / 2, kHeight / 2) << "\n"
      << s.Logs();
  EXPECT_FALSE(platform::testing::RootPixmapProperty(s.display(), "_XROOTPMAP_ID"));
}

// The shell's tiled layout does not render right on a headless X server: the setting is what is
// checked.
TEST(Gnome, TiledIsRecordedAsWallpaper) {
  ASSERT_TRUE(OnPath("gnome-shell"))
      << "gnome-shell is not installed (scripts/test-desktops installs it)";
  Session s(kWidth, kHeight);
  ASSERT_TRUE(StartShell(s)) << s.Logs();
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/true)));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-options"), "'wallpaper'");
  EXPECT_EQ(SettingOf(s, kSchema, "picture-uri"), Quoted(FileUri(s.save_file())));
}

// A bus and dconf but no shell: the settings are stored for the next login, and the picture is
// shown on the X root.
TEST(Gnome, NoneRunningRecordsAndFallsBackToTheXRoot) {
  Session s(640, 480);
  AsGnome(s);
  ASSERT_TRUE(s.StartSessionBus());
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-uri"), Quoted(FileUri(s.save_file())));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-options"), "'centered'");
  EXPECT_TRUE(s.ShowsCentredOnBlack(0xC01010));
}

// A session that says GNOME where none runs and there is no bus: nothing is started (no
// dbus-launch), nothing printed, and the picture goes to the X root.
TEST(Gnome, NoneRunningAndNoBusFallsBackToTheXRoot) {
  Session s(640, 480);
  AsGnome(s);
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
  EXPECT_TRUE(s.ShowsCentredOnBlack(0xC01010));
  EXPECT_FALSE(std::filesystem::exists(s.home() / ".dbus")) << "a session bus was launched";
}

TEST(Gnome, NoneRunningAndNoBusNorDisplayPrintsNothing) {
  Session s(640, 480, /*with_x=*/false);
  AsGnome(s);
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  EXPECT_TRUE(Quiet(s.RunSolvane(/*tiled=*/true)));
}

}  // namespace
}  // namespace desktops
