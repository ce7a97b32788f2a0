// KDE Plasma 5: plasmashell with its activity manager, the wallpaper read back from the
// shell's own config file and the picture from the screen.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/desktops/session.h"

namespace desktops {
namespace {

constexpr char kActivityManager[] = "/usr/lib/x86_64-linux-gnu/libexec/kactivitymanagerd";

// A Plasma session of its own, without OpenGL; the bus starts nothing, so the activity manager
// that the shell waits for is started here.
class PlasmaSession {
 public:
  PlasmaSession() : s_(640, 480) {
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
      return shot && shot->At(320, 240) != 0 && shot->At(5, 5) != 0;
    });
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

 private:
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

}  // namespace
}  // namespace desktops
