// LXDE and Raspberry Pi OS: pcmanfm's desktop with Raspberry Pi OS's profile (LXDE-pi), read
// back from its desktop-items-0.conf and from the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "formats/ini_text.h"
#include "tests/desktops/pcmanfm_helpers.h"
#include "tests/desktops/session.h"

namespace desktops {
namespace {

constexpr char kItemsFile[] = ".config/pcmanfm/LXDE-pi/desktop-items-0.conf";

class LxdeSession {
 public:
  LxdeSession() : s_(640, 480) {
    s_.Set("XDG_CURRENT_DESKTOP", "LXDE");
    s_.Set("DESKTOP_SESSION", "LXDE-pi-x");
    s_.Set("NO_AT_BRIDGE", "1");
    s_.Set("GIO_USE_VFS", "local");
    s_.Set("GIO_USE_VOLUME_MONITOR", "unix");
    ok_ = s_.StartSessionBus(/*allow_activation=*/false);
  }
  Session& s() { return s_; }
  bool ok() const { return ok_; }

  bool StartDesktop() {
    desktop_ = &s_.Start("pcmanfm", {"pcmanfm", "--desktop", "--profile", "LXDE-pi"});
    const std::string socket = (s_.runtime_dir() / "pcmanfm-socket-").string() +
                               "-" + s_.display().substr(1);
    return WaitUntil([&] {
      return e2e::ReadFile("/proc/net/unix").find(socket) != std::string::npos &&
             std::filesystem::exists(s_.home() / kItemsFile);
    });
  }
  std::string Setting(const std::string& key) {
    return formats::ini::Find(e2e::ReadFile(s_.home() / kItemsFile), "*", key).value_or("");
  }
  // Whether the setting comes to hold value: the running desktop saves what it is told a
  // moment later.
  bool Holds(const std::string& key, const std::string& value) {
    return WaitUntil([&] { return Setting(key) == value; }, std::chrono::seconds(5));
  }
  ::testing::AssertionResult OnlyItsDesktopRuns() {
    return desktops::OnlyItsDesktopRuns("pcmanfm", s_.display(), desktop_);
  }

 private:
  Session s_;
  Child* desktop_ = nullptr;
  bool ok_ = false;
};

// The 2:1 picture on the 4:3 screen filled and fitted by pcmanfm itself, by its pixels, and
// each Style's wallpaper_mode; then centred and tiled; new bytes at the same path on the next
// run. The command that tells the desktop ends, and opens no window.
TEST(Lxde, StylesShowOnTheRunningDesktop) {
  LxdeSession x;
  ASSERT_TRUE(x.ok()) << x.s().Logs();
  ASSERT_TRUE(x.StartDesktop()) << x.s().Logs();
  EXPECT_EQ(x.s().ScreenSeen(), "screen 640x480+0+0\n");
  x.s().OnlyPicture("wide.bmp", WidePicture());
  for (const auto& [style, mode] :
       {std::pair{"fill", "crop"}, {"fit", "fit"}, {"stretch", "stretch"}}) {
    SCOPED_TRACE(style);
    ASSERT_TRUE(Quiet(x.s().RunSolvaneStyled(style)));
    EXPECT_TRUE(x.Holds("wallpaper", x.s().save_file())) << x.Setting("wallpaper");
    EXPECT_TRUE(x.Holds("wallpaper_mode", mode)) << x.Setting("wallpaper_mode");
    std::string why;
    EXPECT_TRUE(x.s().WaitForWide(style, &why)) << why << "\n" << x.s().Logs();
  }
  ASSERT_TRUE(Quiet(x.s().RunSolvaneStyled("span")));
  EXPECT_TRUE(x.Holds("wallpaper_mode", "screen")) << x.Setting("wallpaper_mode");
  for (const auto& [colour, style] :
       {std::pair{kRed, "center"}, {kRed, "tile"}, {kBlue, "tile"}}) {
    x.s().OnlyPicture("one.bmp", SolidBmp(40, 20, colour));
    ASSERT_TRUE(Quiet(x.s().RunSolvaneStyled(style)));
    EXPECT_TRUE(x.Holds("wallpaper_mode", style)) << x.Setting("wallpaper_mode");
    EXPECT_TRUE(x.s().WaitForPicture(colour, std::string(style) == "tile"))
        << style << "\n" << x.s().Logs();
  }
  EXPECT_TRUE(x.OnlyItsDesktopRuns());
}

// With Apply=0 the running desktop still takes the picture (it follows what it is told);
// without one, the profile's file takes it, and pcmanfm shows it when it starts. No pcmanfm is
// started for it.
TEST(Lxde, RecordedWithApplyZero) {
  LxdeSession x;
  ASSERT_TRUE(x.ok()) << x.s().Logs();
  x.s().OnlyPicture("wide.bmp", WidePicture());
  ASSERT_TRUE(Quiet(x.s().RunSolvaneStyled("fit", /*apply=*/false)));
  EXPECT_EQ(x.Setting("wallpaper"), x.s().save_file());
  EXPECT_EQ(x.Setting("wallpaper_mode"), "fit");
  EXPECT_TRUE(ProcessesOnDisplay("pcmanfm", x.s().display()).empty());
  ASSERT_TRUE(x.StartDesktop()) << x.s().Logs();
  std::string why;
  EXPECT_TRUE(x.s().WaitForWide("fit", &why)) << why << "\n" << x.s().Logs();

  x.s().OnlyPicture("red.bmp", SolidBmp(40, 20, kRed));
  ASSERT_TRUE(Quiet(x.s().RunSolvaneStyled("tile", /*apply=*/false)));
  EXPECT_TRUE(x.Holds("wallpaper_mode", "tile")) << x.Setting("wallpaper_mode");
  EXPECT_TRUE(x.s().WaitForPicture(kRed, /*tiled=*/true)) << x.s().Logs();
  EXPECT_TRUE(x.OnlyItsDesktopRuns());
}

}  // namespace
}  // namespace desktops
