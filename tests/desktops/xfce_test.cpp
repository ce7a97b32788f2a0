// XFCE: xfdesktop and its xfconf daemon, the backdrop read back with xfconf-query and the
// picture from the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/desktops/session.h"

namespace desktops {
namespace {

constexpr char kXfconfd[] = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";
// xfdesktop's names on one Xvfb screen (its RandR output is called "screen").
constexpr char kBackdrop[] = "/backdrop/screen0/monitorscreen/workspace0/";

// The backdrop of a monitor's first workspace, by its RandR output.
std::string BackdropOf(const std::string& output) {
  return "/backdrop/screen0/monitor" + output + "/workspace0/";
}

// An XFCE session of its own: the bus starts nothing, so xfconfd is started here; GTK's
// accessibility bridge and GVfs stay out.
class XfceSession {
 public:
  XfceSession() : s_(640, 480) { Begin(); }
  // On monitors of these sizes, left to right (their outputs DUMMY0, DUMMY1, ...).
  explicit XfceSession(const std::vector<Size>& monitors)
      : s_(monitors), monitors_(monitors), backdrop_(BackdropOf("DUMMY0")) {
    Begin();
  }
  Session& s() { return s_; }
  bool ok() const { return ok_; }

  // Starts xfdesktop and waits until it has loaded the backdrops of every monitor (it records
  // its defaults).
  bool StartDesktop() {
    s_.Start("xfdesktop", {"xfdesktop", "--disable-wm-check", "--sm-client-disable"});
    return WaitUntil([&] {
      if (!s_.NameOwned("org.xfce.xfdesktop")) return false;
      for (std::size_t i = 0; i < std::max<std::size_t>(monitors_.size(), 1); ++i) {
        const std::string backdrop =
            monitors_.empty() ? backdrop_ : BackdropOf("DUMMY" + std::to_string(i));
        if (Properties(backdrop).count("last-image") == 0) return false;
      }
      return true;
    });
  }

  // The properties of a backdrop (the first monitor's first workspace unless named), by name
  // ("last-image"), as xfconf-query lists them.
  std::map<std::string, std::string> Properties(const std::string& backdrop = "") {
    const std::string& prefix = backdrop.empty() ? backdrop_ : backdrop;
    std::map<std::string, std::string> found;
    const e2e::Result r = s_.Run({"xfconf-query", "-c", "xfce4-desktop", "-lv"});
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind(prefix, 0) != 0) continue;
      const std::size_t space = line.find(' ');
      const std::size_t value = line.find_first_not_of(' ', space);
      if (space == std::string::npos || value == std::string::npos) continue;
      found[line.substr(prefix.size(), space - prefix.size())] = line.substr(value);
    }
    return found;
  }

 private:
  void Begin() {
    s_.Set("XDG_CURRENT_DESKTOP", "XFCE");
    s_.Set("NO_AT_BRIDGE", "1");
    s_.Set("GIO_USE_VFS", "local");
    s_.Set("GIO_USE_VOLUME_MONITOR", "unix");
    ok_ = s_.StartSessionBus(/*allow_activation=*/false);
    if (!ok_) return;
    s_.Start("xfconfd", {kXfconfd});
    ok_ = WaitUntil([&] { return s_.NameOwned("org.xfce.Xfconf"); });
  }

  Session s_;
  std::vector<Size> monitors_;
  std::string backdrop_ = kBackdrop;
  bool ok_ = false;
};

TEST(Xfce, RunsShowCentredThenTiledThenNewBytesAtTheSamePath) {
  XfceSession x;
  ASSERT_TRUE(x.ok()) << x.s().Logs();
  ASSERT_TRUE(x.StartDesktop()) << x.s().Logs();

  x.s().OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  ASSERT_TRUE(Quiet(x.s().RunSolvane(/*tiled=*/false)));
  auto p = x.Properties();
  EXPECT_EQ(p["last-image"], x.s().save_file());
  EXPECT_EQ(p["image-style"], "1");
  EXPECT_TRUE(x.s().WaitForPicture(0xC01010, /*tiled=*/false)) << x.s().Logs();

  ASSERT_TRUE(Quiet(x.s().RunSolvane(/*tiled=*/true)));
  p = x.Properties();
  EXPECT_EQ(p["last-image"], x.s().save_file());
  EXPECT_EQ(p["image-style"], "2");
  EXPECT_TRUE(x.s().WaitForPicture(0xC01010, /*tiled=*/true)) << x.s().Logs();

  // Another picture, the same bitmap path: the settings stay, the new bytes show.
  x.s().OnlyPicture("blue.bmp", SolidBmp(40, 20, 0x1010C0));
  ASSERT_TRUE(Quiet(x.s().RunSolvane(/*tiled=*/true)));
  EXPECT_EQ(x.Properties()["last-image"], x.s().save_file());
  EXPECT_TRUE(x.s().WaitForPicture(0x1010C0, /*tiled=*/true)) << x.s().Logs();
}

TEST(Xfce, RecordedBeforeXfdesktopStartsForTheMonitorItUses) {
  XfceSession x;
  ASSERT_TRUE(x.ok()) << x.s().Logs();
  x.s().OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  ASSERT_TRUE(Quiet(x.s().RunSolvane(/*tiled=*/true, /*apply=*/false)));
  auto p = x.Properties();
  EXPECT_EQ(p["last-image"], x.s().save_file());
  EXPECT_EQ(p["image-style"], "2");

  // xfdesktop takes these as its monitor's: it adds no backdrop of its own beside them. (It
  // draws them once a setting changes: until then its window keeps its first 200x200 size
  // on an X server without a window manager.)
  ASSERT_TRUE(x.StartDesktop()) << x.s().Logs();
  const e2e::Result listed = x.s().Run({"xfconf-query", "-c", "xfce4-desktop", "-l"});
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("/backdrop/", 0) == 0) {
      EXPECT_EQ(line.rfind(kBackdrop, 0), 0u) << line;
    }
  }
  p = x.Properties();
  EXPECT_EQ(p["last-image"], x.s().save_file());
  EXPECT_EQ(p["image-style"], "2");
}

TEST(Xfce, NothingRunningLeavesThePictureOnTheXRoot) {
  Session s(640, 480);
  s.Set("XDG_CURRENT_DESKTOP", "XFCE");
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
  EXPECT_TRUE(s.ShowsCentredOnBlack(0xC01010));
}

// A 2:1 picture on the 4:3 screen in xfdesktop's zoomed, scaled and stretched styles, and the
// image-style of the others.
TEST(Xfce, StylesAreRecordedAndShown) {
  XfceSession x;
  ASSERT_TRUE(x.ok()) << x.s().Logs();
  ASSERT_TRUE(x.StartDesktop()) << x.s().Logs();
  x.s().OnlyPicture("wide.bmp", WidePicture());
  const struct {
    const char* style;
    const char* image_style;
  } cases[] = {{"fill", "5"}, {"fit", "4"}, {"stretch", "3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    ASSERT_TRUE(Quiet(x.s().RunSolvaneStyled(c.style)));
    EXPECT_EQ(x.Properties()["image-style"], c.image_style);
    std::string why;
    // xfdesktop's icons at the top left cover a few of the points looked at.
    EXPECT_TRUE(x.s().WaitForWide(c.style, &why, /*allowed=*/12)) << why << "\n" << x.s().Logs();
  }
  for (const auto& [style, image_style] :
       {std::pair{"span", "6"}, {"center", "1"}, {"TILE", "2"}}) {
    ASSERT_TRUE(Quiet(x.s().RunSolvaneStyled(style)));
    EXPECT_EQ(x.Properties()["image-style"], image_style) << style;
  }
}

// With PerMonitor, each monitor's backdrop names its own bitmap (SaveFile, then "... 2.bmp",
// ...), centred, and the monitor shows it; those of neighbours differ. Returns the colours
// shown, left to right.
std::vector<std::uint32_t> ExpectEachMonitorsOwn(XfceSession& x, const std::vector<Size>& sizes) {
  return ExpectEachMonitorShowsItsBitmap(
      x.s(), SideBySide(sizes), [&](std::size_t i, const std::string& bitmap) {
        auto p = x.Properties(BackdropOf("DUMMY" + std::to_string(i)));
        EXPECT_EQ(p["last-image"], bitmap);
        EXPECT_EQ(p["image-style"], "1");
      });
}

// Two monitors of their own sizes and a picture for each; then new pictures at the same
// bitmaps; then a run without the key, which gives both SaveFile as before.
TEST(Xfce, PerMonitorGivesEachMonitorItsOwnPicture) {
  const std::vector<Size> sizes{{1024, 768}, {800, 600}};
  XfceSession x(sizes);
  ASSERT_TRUE(x.ok()) << x.s().Logs();
  ASSERT_TRUE(x.StartDesktop()) << x.s().Logs();
  EXPECT_EQ(x.s().MonitorsSeen(), "each\nDUMMY0 1024x768+0+0\nDUMMY1 800x600+1024+0\n");
  EXPECT_EQ(x.s().ScreenSeen(), "screen 1824x768+0+0\n");
  for (const auto& [a, b] : {std::pair{0xC01010u, 0x1010C0u}, {0x10C010u, 0xC0C010u}}) {
    x.s().OnlyPictures({{"a.bmp", SolidBmp(40, 20, a)}, {"b.bmp", SolidBmp(40, 20, b)}});
    ASSERT_TRUE(Quiet(x.s().RunSolvaneWith("PerMonitor=1\n")));
    const std::vector<std::uint32_t> shown = ExpectEachMonitorsOwn(x, sizes);
    EXPECT_EQ(std::set(shown.begin(), shown.end()), (std::set{a, b}));
  }

  x.s().OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  ASSERT_TRUE(Quiet(x.s().RunSolvane(/*tiled=*/false)));
  for (const char* output : {"DUMMY0", "DUMMY1"}) {
    EXPECT_EQ(x.Properties(BackdropOf(output))["last-image"], x.s().save_file()) << output;
  }
  for (const Box& monitor : SideBySide(sizes)) {
    EXPECT_TRUE(x.s().WaitForPictureOn(monitor, 0xC01010, /*tiled=*/false)) << monitor.x;
  }
}

// More monitors than pictures: the run still gives each its own bitmap and picture.
TEST(Xfce, PerMonitorWithThreeMonitorsAndTwoPictures) {
  const std::vector<Size> sizes{{1024, 768}, {800, 600}, {640, 480}};
  XfceSession x(sizes);
  ASSERT_TRUE(x.ok()) << x.s().Logs();
  ASSERT_TRUE(x.StartDesktop()) << x.s().Logs();
  x.s().OnlyPictures(
      {{"a.bmp", SolidBmp(40, 20, 0xC01010)}, {"b.bmp", SolidBmp(40, 20, 0x1010C0)}});
  ASSERT_TRUE(Quiet(x.s().RunSolvaneWith("PerMonitor=1\n")));
  ExpectEachMonitorsOwn(x, sizes);
}

// RandR monitors without an output of their own are not xfdesktop's: on Xvfb split so it keeps
// one backdrop, and a run with PerMonitor gives it the one picture, as without the key.
TEST(Xfce, PerMonitorOnMonitorsWithoutOutputsGivesOnePicture) {
  XfceSession x;
  ASSERT_TRUE(x.ok()) << x.s().Logs();
  ASSERT_TRUE(SplitRootUnevenly(x.s()));
  ASSERT_TRUE(x.StartDesktop()) << x.s().Logs();
  EXPECT_EQ(x.s().MonitorsSeen(), "none\n");
  EXPECT_EQ(x.s().ScreenSeen(), "screen 640x480+0+0\n");  // the root, whatever its monitors
  RedAndGreenPictures(x.s());
  ASSERT_TRUE(Quiet(x.s().RunSolvaneWith("PerMonitor=1\n")));
  EXPECT_EQ(x.Properties()["last-image"], x.s().save_file());
  EXPECT_FALSE(std::filesystem::exists(x.s().Bitmap(2)));
}

}  // namespace
}  // namespace desktops
