// LXQt: pcmanfm-qt's desktop with LXQt's profile, as LXQt's session starts it (its defaults
// from /usr/share, which the session adds to XDG_CONFIG_DIRS), read back from its settings.conf
// and from the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/desktops/pcmanfm_helpers.h"
#include "tests/desktops/session.h"

namespace desktops {
namespace {

constexpr char kProfileFile[] = ".config/pcmanfm-qt/lxqt/settings.conf";
// pcmanfm-qt's icons lie at the top left, over a few of the points looked at.
constexpr int kIcons = 12;

// An LXQt session of its own: the bus starts nothing (no GVfs, no accessibility bridge), so
// every process is one the test starts.
class LxqtSession {
 public:
  LxqtSession() : s_(640, 480) {
    s_.Set("XDG_CURRENT_DESKTOP", "LXQt");
    s_.Set("DESKTOP_SESSION", "lxqt");
    s_.Set("XDG_CONFIG_DIRS", "/etc/xdg:/usr/share");
    s_.Set("NO_AT_BRIDGE", "1");
    s_.Set("GIO_USE_VFS", "local");
    s_.Set("GIO_USE_VOLUME_MONITOR", "unix");
    s_.Set("QT_QPA_PLATFORM", "xcb");
    ok_ = s_.StartSessionBus(/*allow_activation=*/false);
  }
  Session& s() { return s_; }
  bool ok() const { return ok_; }

  bool StartDesktop() {
    desktop_ = &s_.Start("pcmanfm-qt", {"pcmanfm-qt", "--desktop", "--profile=lxqt"});
    return WaitUntil([&] { return s_.NameOwned("org.pcmanfm.PCManFM"); });
  }
  // The [Desktop] value of the profile's settings file.
  std::string Setting(const std::string& key) {
    const std::string text = e2e::ReadFile(s_.home() / kProfileFile);
    const std::size_t section = text.find("[Desktop]\n");
    const std::size_t at = text.find("\n" + key + "=", section);
    if (section == std::string::npos || at == std::string::npos) return "";
    const std::size_t start = at + key.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
  }
  // The only pcmanfm-qt of this session is the one the test started.
  ::testing::AssertionResult OnlyItsDesktopRuns() {
    return desktops::OnlyItsDesktopRuns("pcmanfm-qt", s_.display(), desktop_);
  }

 private:
  Session s_;
  Child* desktop_ = nullptr;
  bool ok_ = false;
};

// The 2:1 picture on the 4:3 screen, filled and fitted (and stretched), by its pixels; then a
// centred and a tiled picture; the settings file names the picture shown, stretched.
TEST(Lxqt, StylesShowOnTheRunningDesktop) {
  LxqtSession x;
  ASSERT_TRUE(x.ok()) << x.s().Logs();
  ASSERT_TRUE(x.StartDesktop()) << x.s().Logs();
  EXPECT_EQ(x.s().ScreenSeen(), "screen 640x480+0+0\n");
  x.s().OnlyPicture("wide.bmp", WidePicture());
  for (const char* style : {"fill", "fit", "stretch"}) {
    SCOPED_TRACE(style);
    ASSERT_TRUE(Quiet(x.s().RunSolvaneStyled(style)));
    std::string why;
    EXPECT_TRUE(x.s().WaitForWide(style, &why, kIcons)) << why << "\n" << x.s().Logs();
    EXPECT_EQ(x.Setting("WallpaperMode"), "stretch");
    EXPECT_NE(x.Setting("Wallpaper").find(".Solvane Wallpaper.bmp.lxqt-"), std::string::npos)
        << x.Setting("Wallpaper");
  }
  x.s().OnlyPicture("red.bmp", SolidBmp(40, 20, kRed));
  ASSERT_TRUE(Quiet(x.s().RunSolvaneStyled("center")));
  EXPECT_TRUE(x.s().WaitForPicture(kRed, /*tiled=*/false)) << x.s().Logs();
  ASSERT_TRUE(Quiet(x.s().RunSolvaneStyled("tile")));
  EXPECT_TRUE(x.s().WaitForPicture(kRed, /*tiled=*/true)) << x.s().Logs();
  EXPECT_TRUE(x.OnlyItsDesktopRuns());
}

// New bytes at the same bitmap path show on the next run, with and without Apply: the desktop
// follows what it is told.
TEST(Lxqt, NewBytesAtTheSamePathShow) {
  LxqtSession x;
  ASSERT_TRUE(x.ok()) << x.s().Logs();
  ASSERT_TRUE(x.StartDesktop()) << x.s().Logs();
  for (const auto& [colour, apply] : {std::pair{kRed, true}, {kBlue, true}, {kGreen, false}}) {
    x.s().OnlyPicture("one.bmp", SolidBmp(40, 20, colour));
    ASSERT_TRUE(Quiet(x.s().RunSolvaneStyled("stretch", apply)));
    EXPECT_TRUE(x.s().WaitForPicture(colour, /*tiled=*/true)) << colour << "\n" << x.s().Logs();
  }
  EXPECT_TRUE(x.OnlyItsDesktopRuns());
}

// Without a running desktop (Apply=0, as at a timed run before login), LXQt's profile takes the
// picture and its mode, LXQt's other defaults kept; the desktop shows it when it starts. No
// pcmanfm-qt is started for it.
TEST(Lxqt, RecordedForTheDesktopsNextStart) {
  LxqtSession x;
  ASSERT_TRUE(x.ok()) << x.s().Logs();
  x.s().OnlyPicture("wide.bmp", WidePicture());
  ASSERT_TRUE(Quiet(x.s().RunSolvaneStyled("fill", /*apply=*/false)));
  EXPECT_EQ(x.Setting("Wallpaper"), x.s().save_file());
  EXPECT_EQ(x.Setting("WallpaperMode"), "zoom");
  EXPECT_EQ(x.Setting("DesktopShortcuts"), "Home, Trash, Computer, Network");  // LXQt's own
  EXPECT_TRUE(ProcessesOnDisplay("pcmanfm-qt", x.s().display()).empty());
  ASSERT_TRUE(x.StartDesktop()) << x.s().Logs();
  std::string why;
  EXPECT_TRUE(x.s().WaitForWide("fill", &why, kIcons)) << why << "\n" << x.s().Logs();
}

}  // namespace
}  // namespace desktops
