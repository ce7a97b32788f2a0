// KDE Plasma 5: plasmashell with its activity manager, the wallpaper read back from the
// shell's own config file and the picture from the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/desktops/session.h"

namespace desktops {
namespace {

constexpr char kActivityManager[] = "/usr/lib/x86_64-linux-gnu/libexec/kactivitymanagerd";

// A Plasma session of its own, without OpenGL; the bus starts nothing, so the activity manager
// that the shell waits for is started here.
class PlasmaSession {
 public:
  PlasmaSession() : s_(640, 480) { Begin({{0, 0, 640, 480}}); }
  // On monitors of these sizes, left to right (their outputs DUMMY0, DUMMY1, ...).
  explicit PlasmaSession(const std::vector<Size>& monitors) : s_(monitors) {
    Begin(SideBySide(monitors));
  }
  Session& s() { return s_; }
  bool ok() const { return ok_; }

  // Whether the desktop's image wallpaper settings in the shell's config file are these.
  bool Recorded(const std::string& image, const std::string& fill_mode) {
    return WaitUntil([&] {
      std::istringstream lines(
          e2e::ReadFile(s_.home() / ".config/plasma-org.kde.plasma.desktop-appletsrc"));
      bool in_group = false, image_found = false, fill_found = false;
      for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '[') {
          in_group = line.find("[Wallpaper][org.kde.image][General]") != std::string::npos;
        } else if (in_group) {
          image_found = image_found || line == "Image=" + image;
          fill_found = fill_found || line == "FillMode=" + fill_mode;
        }
      }
      return image_found && fill_found;
    });
  }

  // The image wallpaper's settings of the desktops in the shell's config file, by the screen
  // each is on: {Image, FillMode}.
  std::map<std::string, std::pair<std::string, std::string>> ByScreen() {
    std::istringstream lines(
        e2e::ReadFile(s_.home() / ".config/plasma-org.kde.plasma.desktop-appletsrc"));
    std::map<std::string, std::string> screen_of;  // containment id: lastScreen
    std::map<std::string, std::pair<std::string, std::string>> wallpaper_of;
    std::string id;
    bool in_containment = false, in_wallpaper = false;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line[0] == '[') {
        const std::string lead = "[Containments][";
        in_containment = in_wallpaper = false;
        if (line.rfind(lead, 0) != 0) continue;
        const std::size_t end = line.find(']', lead.size());
        id = line.substr(lead.size(), end - lead.size());
        const std::string rest = line.substr(end + 1);
        in_containment = rest.empty();
        in_wallpaper = rest == "[Wallpaper][org.kde.image][General]";
        if (in_wallpaper) wallpaper_of[id];
      } else if (in_containment && line.rfind("lastScreen=", 0) == 0) {
        screen_of[id] = line.substr(11);
      } else if (in_wallpaper && line.rfind("Image=", 0) == 0) {
        wallpaper_of[id].first = line.substr(6);
      } else if (in_wallpaper && line.rfind("FillMode=", 0) == 0) {
        wallpaper_of[id].second = line.substr(9);
      }
    }
    std::map<std::string, std::pair<std::string, std::string>> found;
    for (const auto& [containment, wallpaper] : wallpaper_of)
      found[screen_of[containment]] = wallpaper;
    return found;
  }

 private:
  // Starts the shell and waits until it has drawn its wallpaper on each monitor.
  void Begin(const std::vector<Box>& monitors) {
    s_.Set("XDG_CURRENT_DESKTOP", "KDE");
    s_.Set("KDE_FULL_SESSION", "true");
    s_.Set("KDE_SESSION_VERSION", "5");
    s_.Set("QT_XCB_GL_INTEGRATION", "none");
    s_.Set("QT_QUICK_BACKEND", "software");
    ok_ = s_.StartSessionBus(/*allow_activation=*/false);
    if (!ok_) return;
    s_.Start("kactivitymanagerd", {kActivityManager});
    s_.Start("plasmashell", {"plasmashell", "--no-respawn"});
    // Drawn: the desktop's own wallpaper is on the screen, no longer black.
    ok_ = WaitUntil([&] {
      if (!s_.NameOwned("org.kde.plasmashell")) return false;
      auto shot = s_.Screenshot();
      if (!shot) return false;
      for (const Box& m : monitors) {
        if (shot->At(m.x + m.width / 2, m.y + m.height / 2) == 0 ||
            shot->At(m.x + 5, m.y + 5) == 0) {
          return false;
        }
      }
      return true;
    });
  }

  Session s_;
  bool ok_ = false;
};

TEST(Plasma, RunsShowCentredThenTiledThenNewBytesAtTheSamePath) {
  PlasmaSession k;
  ASSERT_TRUE(k.ok()) << k.s().Logs();
  const std::string image = FileUri(k.s().save_file());

  k.s().OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  ASSERT_TRUE(Quiet(k.s().RunSolvane(/*tiled=*/false)));
  EXPECT_TRUE(k.Recorded(image, "6"));
  EXPECT_TRUE(k.s().WaitForPicture(0xC01010, /*tiled=*/false));

  ASSERT_TRUE(Quiet(k.s().RunSolvane(/*tiled=*/true)));
  EXPECT_TRUE(k.Recorded(image, "3"));
  EXPECT_TRUE(k.s().WaitForPicture(0xC01010, /*tiled=*/true));
  // The version the way reads from the shell's scripting: 5.27 still tiles by itself, and
  // nothing is composed for it.
  const e2e::Result version =
      k.s().Run({"gdbus", "call", "--session", "--dest", "org.kde.plasmashell", "--object-path",
                 "/PlasmaShell", "--method", "org.kde.PlasmaShell.evaluateScript",
                 "print(String(applicationVersion))"});
  EXPECT_TRUE(version.out.starts_with("('5.27.")) << version.out << version.err;
  for (const auto& entry : std::filesystem::directory_iterator(k.s().box().dir())) {
    EXPECT_EQ(entry.path().filename().string().find(" tiled "), std::string::npos);
  }

  // Another picture, the same bitmap path and settings: Plasma loads it anew.
  k.s().OnlyPicture("blue.bmp", SolidBmp(40, 20, 0x1010C0));
  ASSERT_TRUE(Quiet(k.s().RunSolvane(/*tiled=*/true)));
  EXPECT_TRUE(k.Recorded(image, "3"));
  EXPECT_TRUE(k.s().WaitForPicture(0x1010C0, /*tiled=*/true));
}

TEST(Plasma, NothingRunningLeavesThePictureOnTheXRoot) {
  Session s(640, 480);
  s.Set("XDG_CURRENT_DESKTOP", "KDE");
  s.Set("KDE_FULL_SESSION", "true");
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
  EXPECT_TRUE(s.ShowsCentredOnBlack(0xC01010));
}

// A 2:1 picture on the 4:3 screen in Plasma's crop, fit and stretch fill modes (span fills
// each screen), by the shell's config and by the screen.
TEST(Plasma, StylesAreRecordedAndShown) {
  PlasmaSession k;
  ASSERT_TRUE(k.ok()) << k.s().Logs();
  k.s().OnlyPicture("wide.bmp", WidePicture());
  const std::string uri = FileUri(k.s().save_file());
  const struct {
    const char* style;
    const char* fill_mode;
    const char* shown;
  } cases[] = {{"fill", "2", "fill"},
               {"fit", "1", "fit"},
               {"stretch", "0", "stretch"},
               {"span", "2", "fill"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    ASSERT_TRUE(Quiet(k.s().RunSolvaneStyled(c.style)));
    EXPECT_TRUE(k.Recorded(uri, c.fill_mode));
    std::string why;
    // The panel along the bottom covers two rows of the points looked at.
    EXPECT_TRUE(k.s().WaitForWide(c.shown, &why, /*allowed=*/64)) << why;
  }
}

// LockScreen under plasmashell: kscreenlockerrc names the bitmap, written by kwriteconfig5, then
// by the run itself where no kwriteconfig is on PATH (read back with kreadconfig5, its other
// keys kept); runs without the key leave the file as it is, byte for byte.
TEST(Plasma, LockScreenNamesTheBitmapInKscreenlockerrcOnlyWithTheKey) {
  PlasmaSession k;
  ASSERT_TRUE(k.ok()) << k.s().Logs();
  Session& s = k.s();
  const std::filesystem::path rc = s.home() / ".config/kscreenlockerrc";
  const auto read = [&](std::vector<std::string> groups, const std::string& key) {
    std::vector<std::string> argv{"kreadconfig5", "--file", rc.string()};
    for (const std::string& g : groups) argv.insert(argv.end(), {"--group", g});
    argv.insert(argv.end(), {"--key", key});
    return s.Run(argv).out;
  };
  const std::vector<std::string> image{"Greeter", "Wallpaper", "org.kde.image", "General"};
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));

  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
  EXPECT_FALSE(std::filesystem::exists(rc));

  ASSERT_EQ(
      s.Run({"kwriteconfig5", "--file", rc.string(), "--group", "Daemon", "--key", "Timeout", "7"})
          .exit_code,
      0);
  ASSERT_TRUE(Quiet(s.RunSolvaneWith("LockScreen=1\n")));
  EXPECT_EQ(read(image, "Image"), FileUri(s.save_file()) + "\n");
  EXPECT_EQ(read({"Greeter"}, "WallpaperPlugin"), "org.kde.image\n");
  EXPECT_TRUE(k.Recorded(FileUri(s.save_file()), "6"));

  // No kwriteconfig: the run edits the file itself.
  const std::filesystem::path tools = s.home() / "no-tools";
  std::filesystem::create_directories(tools);
  s.set_save_file(s.box().folder() + "Other Wallpaper.bmp");
  e2e::WriteFile(s.box().ini(),
                 e2e::IniText(s.save_file(), s.images().string(), "0", "1") + "LockScreen=$1\n");
  Env without_tools = s.env();
  without_tools["PATH"] = tools.string();
  ASSERT_TRUE(Quiet(e2e::Spawn({s.box().exe().string()}, without_tools, s.home(), s.box().dir())));
  EXPECT_EQ(read(image, "Image"), FileUri(s.save_file()) + "\n");
  EXPECT_EQ(read({"Daemon"}, "Timeout"), "7\n");
  EXPECT_TRUE(k.Recorded(FileUri(s.save_file()), "6"));

  const std::string kept = e2e::ReadFile(rc);
  s.OnlyPicture("blue.bmp", SolidBmp(40, 20, 0x1010C0));
  ASSERT_TRUE(Quiet(s.RunSolvaneWith("LockScreen=0\n")));
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/true)));
  EXPECT_EQ(e2e::ReadFile(rc), kept);
  EXPECT_TRUE(s.WaitForPicture(0x1010C0, /*tiled=*/true));
}

// With PerMonitor, the desktop on each screen has its own bitmap (SaveFile, then "... 2.bmp",
// ...), centred, and the monitor shows it; those of neighbours differ. Plasma numbers the
// screens as their outputs come (DUMMY0 first). Returns the colours shown, left to right.
std::vector<std::uint32_t> ExpectEachScreensOwn(PlasmaSession& k, const std::vector<Size>& sizes) {
  return ExpectEachMonitorShowsItsBitmap(
      k.s(), SideBySide(sizes), [&](std::size_t i, const std::string& bitmap) {
        const std::pair<std::string, std::string> wanted{FileUri(bitmap), "6"};
        EXPECT_TRUE(WaitUntil([&] { return k.ByScreen()[std::to_string(i)] == wanted; }))
            << k.ByScreen()[std::to_string(i)].first;
      });
}

// Two monitors of their own sizes and a picture for each; then new pictures at the same
// bitmaps; then a run without the key, which gives both SaveFile as before.
TEST(Plasma, PerMonitorGivesEachScreenItsOwnPicture) {
  const std::vector<Size> sizes{{1024, 768}, {800, 600}};
  PlasmaSession k(sizes);
  ASSERT_TRUE(k.ok()) << k.s().Logs();
  EXPECT_EQ(k.s().MonitorsSeen(), "each\n0 1024x768+0+0\n1 800x600+1024+0\n");
  EXPECT_EQ(k.s().ScreenSeen(), "screen 1824x768+0+0\n");  // the box around its screens
  for (const auto& [a, b] : {std::pair{0xC01010u, 0x1010C0u}, {0x10C010u, 0xC0C010u}}) {
    k.s().OnlyPictures({{"a.bmp", SolidBmp(40, 20, a)}, {"b.bmp", SolidBmp(40, 20, b)}});
    ASSERT_TRUE(Quiet(k.s().RunSolvaneWith("PerMonitor=1\n")));
    const std::vector<std::uint32_t> shown = ExpectEachScreensOwn(k, sizes);
    EXPECT_EQ(std::set(shown.begin(), shown.end()), (std::set{a, b}));
  }

  k.s().OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  ASSERT_TRUE(Quiet(k.s().RunSolvane(/*tiled=*/false)));
  const std::pair<std::string, std::string> wanted{FileUri(k.s().save_file()), "6"};
  EXPECT_TRUE(WaitUntil([&] {
    auto found = k.ByScreen();
    return found["0"] == wanted && found["1"] == wanted;
  }));
  for (const Box& monitor : SideBySide(sizes)) {
    EXPECT_TRUE(k.s().WaitForPictureOn(monitor, 0xC01010, /*tiled=*/false)) << monitor.x;
  }
}

// More monitors than pictures: the run still gives each its own bitmap and picture.
TEST(Plasma, PerMonitorWithThreeMonitorsAndTwoPictures) {
  const std::vector<Size> sizes{{1024, 768}, {800, 600}, {640, 480}};
  PlasmaSession k(sizes);
  ASSERT_TRUE(k.ok()) << k.s().Logs();
  k.s().OnlyPictures(
      {{"a.bmp", SolidBmp(40, 20, 0xC01010)}, {"b.bmp", SolidBmp(40, 20, 0x1010C0)}});
  ASSERT_TRUE(Quiet(k.s().RunSolvaneWith("PerMonitor=1\n")));
  ExpectEachScreensOwn(k, sizes);
}

}  // namespace
}  // namespace desktops
