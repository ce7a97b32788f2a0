// GNOME Shell 43 on X, headless: a shell mode of the test's own without the overview, its
// settings through the real dconf.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktops/testing/xvfb.h"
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

// A GNOME session whose shell mode "desktop-test" opens on the desktop rather than the
// overview.
void AsGnomeOnTheDesktop(Session& s) {
  const std::filesystem::path share = s.box().dir() / "share";
  std::filesystem::create_directories(share / "gnome-shell/modes");
  e2e::WriteFile(share / "gnome-shell/modes/desktop-test.json",
                 R"({"parentMode":"user","hasOverview":false})");
  s.Set("XDG_DATA_DIRS", share.string() + ":/usr/local/share:/usr/share");
  AsGnome(s);
}

// A background the shell can load, set before it starts: Debian's default is a WebP that its
// GdkPixbuf cannot read, and a failed load while the shell starts now and then leaves it
// following no later change of its settings.
constexpr std::uint32_t kEarlier = 0x303848;
bool GiveALoadableBackground(Session& s) {
  const std::filesystem::path earlier = s.box().dir() / "earlier.bmp";
  e2e::WriteFile(earlier, SolidBmp(8, 8, kEarlier));
  for (const char* key : {"picture-uri", "picture-uri-dark"}) {
    if (s.Run({"gsettings", "set", kSchema, key, FileUri(earlier.string())}).exit_code != 0) {
      return false;
    }
  }
  return true;
}

// Starts the shell in that mode; true once it owns its name on the bus.
bool StartShell(Session& s) {
  AsGnomeOnTheDesktop(s);
  if (!s.StartSessionBus() || !s.StartSystemBus() || !GiveALoadableBackground(s)) return false;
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
  EXPECT_FALSE(desktops::testing::RootPixmapProperty(s.display(), "_XROOTPMAP_ID"));

  s.OnlyPicture("green.bmp", SolidBmp(40, 20, 0x10C010));
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
  EXPECT_TRUE(s.WaitForColour(kWidth / 2, kHeight / 2, 0x10C010))
      << s.PixelAt(kWidth / 2, kHeight / 2) << "\n"
      << s.Logs();
  EXPECT_FALSE(desktops::testing::RootPixmapProperty(s.display(), "_XROOTPMAP_ID"));
}

// Two monitors of different sizes that leave some of the root uncovered (the shell itself sees
// Xvfb's one output): the run's desktop step sees one composed picture of the whole root, which
// the shell, spanning it over the root, shows pixel for pixel; so a run with PerMonitor gives
// each monitor its own picture.
TEST(Gnome, MonitorsOfDifferentSizesTakeOnePictureOfTheWholeRootSpanned) {
  ASSERT_TRUE(OnPath("gnome-shell"))
      << "gnome-shell is not installed (scripts/test-desktops installs it)";
  Session s(kUnevenWidth, kUnevenHeight);
  ASSERT_TRUE(StartShell(s)) << s.Logs();
  ASSERT_TRUE(SplitRootUnevenly(s));
  EXPECT_EQ(s.MonitorsSeen(), "composed 1800x800\nscreen 1024x768+0+0\n 640x480+1024+100\n");
  EXPECT_EQ(s.ScreenSeen(), "screen 1800x800+0+0\n");  // the root the picture is stretched over
  const Box above_right{1024, 0, 640, 100};
  s.OnlyPicture("layout.bmp",
                PartsBmp(kUnevenWidth, kUnevenHeight,
                         {{kUnevenLeft, kRed}, {kUnevenRight, kGreen}, {above_right, kBlue}}));
  ASSERT_TRUE(Quiet(s.RunSolvaneStyled("span")));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-options"), "'spanned'");
  std::string why;
  // Below the top bar; a notification may cover a few points.
  EXPECT_TRUE(s.WaitForParts({{{0, 40, 1024, 728}, kRed},
                              {kUnevenRight, kGreen},
                              {{1024, 40, 640, 60}, kBlue},
                              {{1664, 40, 136, 760}, 0}},
                             &why, /*allowed=*/20))
      << why;

  // PerMonitor: such a picture of each monitor's own picture, filled.
  RedAndGreenPictures(s);
  ASSERT_TRUE(Quiet(s.RunSolvaneWith("PerMonitor=1\nStyle=fill\n")));
  EXPECT_EQ(BmpSize(s.save_file()), "1800x800");
  EXPECT_EQ(SettingOf(s, kSchema, "picture-uri"), Quoted(FileUri(s.save_file())));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-options"), "'spanned'");
  EXPECT_EQ(s.WaitForOwnPictures({{0, 40, 1024, 728}, kUnevenRight}, {kRed, kGreen},
                                 /*allowed=*/20),
            "");
}

// Two outputs of Xorg's dummy driver, which the shell sees as two monitors too: with
// PerMonitor each shows its own picture from one composed bitmap of the whole root.
TEST(Gnome, PerMonitorOnTwoOutputsGivesEachItsOwnPicture) {
  ASSERT_TRUE(OnPath("gnome-shell"))
      << "gnome-shell is not installed (scripts/test-desktops installs it)";
  Session s({{1024, 768}, {640, 480}});
  ASSERT_TRUE(StartShell(s)) << s.Logs();
  // The shell gives each output its preferred mode as it starts; the smaller one comes back.
  const std::string layout = "composed 1664x768\nDUMMY0 1024x768+0+0\nDUMMY1 640x480+1024+0\n";
  EXPECT_TRUE(WaitUntil([&] {
    return s.Run({"xrandr", "--output", "DUMMY1", "--mode", "640x480", "--pos", "1024x0"})
                   .exit_code == 0 &&
           s.MonitorsSeen() == layout;
  })) << s.MonitorsSeen();
  RedAndGreenPictures(s);
  ASSERT_TRUE(Quiet(s.RunSolvaneWith("PerMonitor=1\nStyle=fill\n")));
  EXPECT_EQ(BmpSize(s.save_file()), "1664x768");
  EXPECT_EQ(SettingOf(s, kSchema, "picture-uri"), Quoted(FileUri(s.save_file())));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-options"), "'spanned'");
  // Below the top bar of the first monitor; a notification may cover a few points.
  EXPECT_EQ(s.WaitForOwnPictures({{0, 40, 1024, 728}, {1024, 0, 640, 480}}, {kRed, kGreen},
                                 /*allowed=*/20),
            "");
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

// A 2:1 picture on the 4:3 screen in the shell's fill, fit and stretch, and how the other
// styles are recorded.
TEST(Gnome, StylesAreRecordedAndShownByTheShell) {
  ASSERT_TRUE(OnPath("gnome-shell"))
      << "gnome-shell is not installed (scripts/test-desktops installs it)";
  Session s(kWidth, kHeight);
  ASSERT_TRUE(StartShell(s)) << s.Logs();
  s.OnlyPicture("wide.bmp", WidePicture());
  // The shell's top bar, and a notification that may show below it, cover some of the
  // points looked at.
  ExpectWideStylesShown(s, kSchema, /*allowed=*/48);
  for (const auto& [style, options] :
       {std::pair{"span", "'spanned'"}, {"centre", "'centered'"}, {"tile", "'wallpaper'"}}) {
    ASSERT_TRUE(Quiet(s.RunSolvaneStyled(style)));
    EXPECT_EQ(SettingOf(s, kSchema, "picture-options"), options) << style;
  }
}

// GNOME's default session: the shell as a Wayland compositor of its own, headless, with one
// virtual monitor and no X server at all; its screenshots through its own D-Bus call, which
// unsafe mode lets a test make.
class GnomeWayland {
 public:
  // sizes: each virtual monitor's "WIDTHxHEIGHT".
  // scaled: in mutter's logical layout mode, where a monitor's scale makes it smaller in the
  // layout.
  explicit GnomeWayland(const std::vector<std::string>& sizes = {std::to_string(kWidth) + "x" +
                                                                 std::to_string(kHeight)},
                        bool scaled = false)
      : s_(kWidth, kHeight, /*with_x=*/false) {
    AsGnomeOnTheDesktop(s_);
    s_.Set("XDG_SESSION_TYPE", "wayland");
    if (!s_.StartSessionBus() || !s_.StartSystemBus() || !GiveALoadableBackground(s_)) return;
    if (scaled && s_.Run({"gsettings", "set", "org.gnome.mutter", "experimental-features",
                          "['scale-monitor-framebuffer']"})
                          .exit_code != 0) {
      return;
    }
    std::vector<std::string> argv = {"gnome-shell", "--headless", "--wayland", "--no-x11"};
    for (const std::string& size : sizes) {
      argv.push_back("--virtual-monitor");
      argv.push_back(size);
    }
    argv.push_back("--mode=desktop-test");
    argv.push_back("--unsafe-mode");
    s_.Start("gnome-shell", argv);
    ok_ = WaitUntil([&] { return s_.NameOwned("org.gnome.Shell.Screenshot"); },
                    std::chrono::seconds(30));
    for (const auto& entry : std::filesystem::directory_iterator(s_.runtime_dir())) {
      const std::string name = entry.path().filename();
      if (name.rfind("wayland-", 0) == 0 && entry.path().extension() != ".lock") {
        s_.Set("WAYLAND_DISPLAY", name);
      }
    }
  }
  Session& s() { return s_; }
  bool ok() const { return ok_; }

  // The shell's screenshot of all its monitors, read back through ImageMagick.
  std::optional<desktops::testing::RootImage> Screenshot() {
    const std::filesystem::path png = s_.home() / "shot.png";
    std::filesystem::remove(png);
    const e2e::Result r =
        s_.Run({"gdbus", "call", "--session", "-d", "org.gnome.Shell.Screenshot", "-o",
                "/org/gnome/Shell/Screenshot", "-m", "org.gnome.Shell.Screenshot.Screenshot",
                "false", "false", png.string()});
    if (r.exit_code != 0 || !std::filesystem::exists(png)) return std::nullopt;
    desktops::testing::RootImage image;
    const e2e::Result size = s_.Run({"identify", "-format", "%w %h", png.string()});
    if (size.exit_code != 0 ||
        std::sscanf(size.out.c_str(), "%d %d", &image.width, &image.height) != 2) {
      return std::nullopt;
    }
    const e2e::Result rgb = s_.Run({"convert", png.string(), "-depth", "8", "rgb:-"});
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    if (rgb.exit_code != 0 || rgb.out.size() != count * 3) return std::nullopt;
    image.pixels.resize(count);
    const auto* p = reinterpret_cast<const unsigned char*>(rgb.out.data());
    for (std::size_t i = 0; i < count; ++i, p += 3) {
      image.pixels[i] =
          static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
    }
    return image;
  }

  // Waits until the shell shows the background it started with at each point, in a second's
  // screenshots: a change of the settings that comes while it starts may leave a spanned
  // picture off its second monitor, and one of its monitors while it starts its background
  // unshown for good.
  bool WaitForItsBackground(const std::vector<std::pair<int, int>>& points) {
    int same = 0;
    return WaitUntil(
        [&] {
          const std::optional<desktops::testing::RootImage> shot = Screenshot();
          for (const auto& [x, y] : points) {
            if (!shot || x >= shot->width || y >= shot->height || shot->At(x, y) != kEarlier) {
              same = 0;
              return false;
            }
          }
          return ++same >= 4;
        },
        std::chrono::seconds(15), std::chrono::milliseconds(250));
  }

  // Waits until a screenshot satisfies shows; "" then, else why the last one did not.
  std::string WaitFor(
      const std::function<::testing::AssertionResult(const desktops::testing::RootImage&)>& shows) {
    std::optional<desktops::testing::RootImage> shot;
    if (WaitUntil(
            [&] {
              shot = Screenshot();
              return shot && shows(*shot);
            },
            std::chrono::seconds(15), std::chrono::milliseconds(250))) {
      return "";
    }
    if (!shot) return "no screenshot\n" + s_.Logs();
    return std::string(shows(*shot).message());
  }

 private:
  Session s_;
  bool ok_ = false;
};

TEST(GnomeWayland, CentredFilledAndFittedOnTheShellsOwnMonitor) {
  ASSERT_TRUE(OnPath("gnome-shell"))
      << "gnome-shell is not installed (scripts/test-desktops installs it)";
  ASSERT_TRUE(OnPath("convert")) << "imagemagick is not installed (scripts/test-desktops does)";
  GnomeWayland g;
  ASSERT_TRUE(g.ok()) << g.s().Logs();
  using Image = desktops::testing::RootImage;

  // One picture throughout: the shell, told of a new layout and new bytes at the same path at
  // once, may lay out the bytes it had.
  g.s().OnlyPicture("wide.bmp", WidePicture());
  ASSERT_TRUE(Quiet(g.s().RunSolvane(/*tiled=*/false)));
  EXPECT_EQ(SettingOf(g.s(), kSchema, "picture-options"), "'centered'");
  const std::string centred = g.WaitFor([](const Image& shot) {
    const int left = (kWidth - 80) / 2, top = (kHeight - 40) / 2;
    if (shot.At(kWidth / 2, kHeight / 2) == kWideMiddle &&
        shot.At(left + 5, top + 20) == kWideEdge && shot.At(left - 5, top + 20) != kWideEdge &&
        shot.At(5, kHeight - 5) != kWideEdge) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "not centred";
  });
  EXPECT_EQ(centred, "");

  for (const char* style : {"fill", "fit"}) {
    SCOPED_TRACE(style);
    ASSERT_TRUE(Quiet(g.s().RunSolvaneStyled(style)));
    EXPECT_EQ(SettingOf(g.s(), kSchema, "picture-options"),
              std::string(style) == "fill" ? "'zoom'" : "'scaled'");
    // The shell's top bar, and a notification that may show below it, cover some of the
    // points looked at.
    const std::string shown = g.WaitFor([&](const Image& shot) {
      return ShowsWide(shot, style, {0, 0, kWidth, kHeight}, /*allowed=*/48);
    });
    EXPECT_EQ(shown, "");
  }
}

// Two virtual monitors of different sizes: the desktop step sees mutter's two logical monitors
// as one composed picture, and a picture of exactly that size, spanned, shows each monitor's
// part on it; so a run with PerMonitor gives each monitor its own picture.
TEST(GnomeWayland, TwoMonitorsOfDifferentSizesTakeOneComposedPictureSpanned) {
  ASSERT_TRUE(OnPath("gnome-shell"))
      << "gnome-shell is not installed (scripts/test-desktops installs it)";
  ASSERT_TRUE(OnPath("convert")) << "imagemagick is not installed (scripts/test-desktops does)";
  GnomeWayland g({"800x600", "640x480"});
  ASSERT_TRUE(g.ok()) << g.s().Logs();
  EXPECT_EQ(g.s().MonitorsSeen(), "composed 1440x600\nMeta-0 800x600+0+0\nMeta-1 640x480+800+0\n");
  EXPECT_EQ(g.s().ScreenSeen(), "screen 1440x600+0+0\n");
  ASSERT_TRUE(g.WaitForItsBackground({{400, 300}, {1120, 240}})) << g.s().Logs();
  g.s().OnlyPicture("layout.bmp", PartsBmp(1440, 600,
                                           {{{0, 0, 800, 600}, kRed},
                                            {{800, 0, 640, 480}, kGreen},
                                            {{800, 480, 640, 120}, kBlue}}));
  ASSERT_TRUE(Quiet(g.s().RunSolvaneStyled("span")));
  EXPECT_EQ(SettingOf(g.s(), kSchema, "picture-options"), "'spanned'");
  // Below the top bar of the first monitor; a notification may cover a few points.
  const std::string shown = g.WaitFor([&](const desktops::testing::RootImage& shot) {
    return ShowsParts(shot, {{{0, 40, 800, 560}, kRed}, {{800, 0, 640, 480}, kGreen}},
                      /*allowed=*/20);
  });
  EXPECT_EQ(shown, "");

  // PerMonitor: such a picture of each monitor's own picture, filled.
  RedAndGreenPictures(g.s());
  ASSERT_TRUE(Quiet(g.s().RunSolvaneWith("PerMonitor=1\nStyle=fill\n")));
  EXPECT_EQ(BmpSize(g.s().save_file()), "1440x600");
  EXPECT_EQ(SettingOf(g.s(), kSchema, "picture-uri"), Quoted(FileUri(g.s().save_file())));
  EXPECT_EQ(SettingOf(g.s(), kSchema, "picture-options"), "'spanned'");
  const std::string own = g.WaitFor([&](const desktops::testing::RootImage& shot) {
    const std::string why =
        OwnPictures(shot, {{0, 40, 800, 560}, {800, 0, 640, 480}}, {kRed, kGreen}, 20);
    if (why.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
  });
  EXPECT_EQ(own, "");
}

// In mutter's logical layout mode a monitor of scale 2 takes half its size in the layout, and a
// monitor turned by 90 degrees its height as its width: the composed picture is the layout's
// size, and the shell's screenshot, at the larger scale, shows each monitor's part on it.
TEST(GnomeWayland, ScaledAndTurnedMonitorsTakeTheirSizesInTheLayout) {
  ASSERT_TRUE(OnPath("gnome-shell"))
      << "gnome-shell is not installed (scripts/test-desktops installs it)";
  ASSERT_TRUE(OnPath("convert")) << "imagemagick is not installed (scripts/test-desktops does)";
  GnomeWayland g({"1600x1200", "640x480"}, /*scaled=*/true);
  ASSERT_TRUE(g.ok()) << g.s().Logs();
  ASSERT_TRUE(g.WaitForItsBackground({{800, 600}})) << g.s().Logs();
  // Meta-0 at scale 2, Meta-1 turned beside it; a temporary configuration (method 1).
  const e2e::Result applied =
      g.s().Run({"gdbus", "call", "--session", "-d", "org.gnome.Mutter.DisplayConfig", "-o",
                 "/org/gnome/Mutter/DisplayConfig", "-m",
                 "org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig", "2", "1",
                 "[(0, 0, 2.0, 0, true, [('Meta-0', '1600x1200@60.000', @a{sv} {})]), "
                 "(800, 0, 1.0, 1, false, [('Meta-1', '640x480@60.000', @a{sv} {})])]",
                 "@a{sv} {}"});
  ASSERT_EQ(applied.exit_code, 0) << applied.err;
  EXPECT_EQ(g.s().MonitorsSeen(), "composed 1280x640\nMeta-0 800x600+0+0\nMeta-1 480x640+800+0\n");
  // The screenshot's pixels are the layout's at scale 2.
  ASSERT_TRUE(g.WaitForItsBackground({{800, 600}, {2080, 640}})) << g.s().Logs();
  g.s().OnlyPicture("layout.bmp", PartsBmp(1280, 640,
                                           {{{0, 0, 800, 600}, kRed},
                                            {{800, 0, 480, 640}, kGreen},
                                            {{0, 600, 800, 40}, kBlue}}));
  ASSERT_TRUE(Quiet(g.s().RunSolvaneStyled("span")));
  const std::string shown = g.WaitFor([&](const desktops::testing::RootImage& shot) {
    if (shot.width != 2560 || shot.height != 1280) {
      return ::testing::AssertionFailure() << shot.width << "x" << shot.height;
    }
    return ShowsParts(shot, {{{0, 80, 1600, 1120}, kRed}, {{1600, 0, 960, 1280}, kGreen}},
                      /*allowed=*/20);
  });
  EXPECT_EQ(shown, "");
}

}  // namespace
}  // namespace desktops
