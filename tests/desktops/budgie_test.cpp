// Budgie 10.7 on X, headless: its window manager, budgie-wm (a shell of mutter's), draws the
// background from GNOME's settings, which the run records through dconf as for GNOME. Its
// panel and desktop icons are left out: the background is budgie-wm's alone.
#include <gtest/gtest.h>

#include <string>

#include "tests/desktops/gsettings_helpers.h"
#include "tests/desktops/session.h"

namespace desktops {
namespace {

constexpr const char* kSchema = "org.gnome.desktop.background";

TEST(Budgie, BudgieWmShowsGnomesBackgroundSettings) {
  ASSERT_TRUE(OnPath("budgie-wm"))
      << "budgie-wm is not installed (scripts/test-desktops installs budgie-desktop)";
  Session s(1024, 768);
  s.Set("GSETTINGS_BACKEND", "dconf");
  s.Set("XDG_CURRENT_DESKTOP", "Budgie:GNOME");
  s.Set("DESKTOP_SESSION", "budgie-desktop");
  s.Set("NO_AT_BRIDGE", "1");
  s.Set("GIO_USE_VFS", "local");
  ASSERT_TRUE(s.StartSessionBus() && s.StartSystemBus()) << s.Logs();
  s.Start("budgie-wm", {"budgie-wm", "--x11"});
  ASSERT_TRUE(WaitUntil([&] { return s.NameOwned("org.budgie_desktop.BudgieWM"); })) << s.Logs();

  s.OnlyPicture("wide.bmp", WidePicture());
  ExpectWideStylesShown(s, kSchema, /*allowed=*/0);
  EXPECT_EQ(SettingOf(s, kSchema, "picture-uri"), Quoted(FileUri(s.save_file())));

  // A centred picture, then new bytes at the same path.
  for (const std::uint32_t colour : {kRed, kGreen}) {
    s.OnlyPicture("one.bmp", SolidBmp(40, 20, colour));
    ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
    EXPECT_EQ(SettingOf(s, kSchema, "picture-options"), "'centered'");
    EXPECT_TRUE(s.WaitForPicture(colour, /*tiled=*/false)) << colour << "\n" << s.Logs();
  }
}

}  // namespace
}  // namespace desktops
