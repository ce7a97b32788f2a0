// Cinnamon's settings through the real dconf (its schemas, no shell): what a Cinnamon session
// reads at login. With no Cinnamon running the picture goes to the X root.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/desktops/gsettings_helpers.h"
#include "tests/desktops/session.h"

namespace desktops {
namespace {

constexpr const char* kSchema = "org.cinnamon.desktop.background";

bool AsCinnamon(Session& s) {
  s.Set("GSETTINGS_BACKEND", "dconf");
  s.Set("XDG_CURRENT_DESKTOP", "X-Cinnamon");
  return s.StartSessionBus();
}

bool SchemaInstalled(Session& s) {
  return s.Run({"gsettings", "list-keys", kSchema}).exit_code == 0;
}

TEST(Cinnamon, TiledThenCentredAreRecordedInDconf) {
  Session s(640, 480);
  ASSERT_TRUE(AsCinnamon(s));
  ASSERT_TRUE(SchemaInstalled(s))
      << "cinnamon-desktop-data is not installed (scripts/test-desktops installs it)";
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/true)));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-uri"), Quoted(FileUri(s.save_file())));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-options"), "'wallpaper'");
  EXPECT_TRUE(std::filesystem::exists(s.home() / ".config/dconf/user"));
  // Cinnamon's keys only: GNOME's are left as they were.
  EXPECT_NE(SettingOf(s, "org.gnome.desktop.background", "picture-uri"),
            Quoted(FileUri(s.save_file())));

  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-options"), "'centered'");
  // Cinnamon does not run here: the picture is shown on the X root instead.
  EXPECT_TRUE(s.ShowsCentredOnBlack(0xC01010));
}

// PerMonitor with Cinnamon's settings but no Cinnamon running: the X root, which shows the
// picture, tells the monitors, and the composed bitmap of the box around them is recorded
// spanned for Cinnamon to read at login.
TEST(Cinnamon, PerMonitorRecordsTheComposedBitmapSpanned) {
  Session s(kUnevenWidth, kUnevenHeight);
  ASSERT_TRUE(AsCinnamon(s));
  ASSERT_TRUE(SchemaInstalled(s))
      << "cinnamon-desktop-data is not installed (scripts/test-desktops installs it)";
  ASSERT_TRUE(SplitRootUnevenly(s));
  RedAndGreenPictures(s);
  ASSERT_TRUE(Quiet(s.RunSolvaneWith("PerMonitor=1\nStyle=fill\n")));
  EXPECT_EQ(BmpSize(s.save_file()), "1664x768");
  EXPECT_EQ(SettingOf(s, kSchema, "picture-uri"), Quoted(FileUri(s.save_file())));
  EXPECT_EQ(SettingOf(s, kSchema, "picture-options"), "'spanned'");
  EXPECT_EQ(s.WaitForOwnPictures({kUnevenLeft, kUnevenRight}, {kRed, kGreen}), "");
}

// The URI escapes what a URI cannot hold as it is, as GLib does.
TEST(Cinnamon, PathIsEscapedInTheUri) {
  Session s(640, 480, /*with_x=*/false);
  ASSERT_TRUE(AsCinnamon(s));
  ASSERT_TRUE(SchemaInstalled(s))
      << "cinnamon-desktop-data is not installed (scripts/test-desktops installs it)";
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  s.set_save_file(s.box().folder() + "50% #1 \xC3\xA9t\xC3\xA9.bmp");
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
  const std::string uri = SettingOf(s, kSchema, "picture-uri");
  EXPECT_EQ(uri, Quoted(FileUri(s.save_file())));
  EXPECT_NE(uri.find("/50%25%20%231%20%C3%A9t%C3%A9.bmp'"), std::string::npos) << uri;
}

// Each style's picture-options, as Cinnamon reads them at login.
TEST(Cinnamon, StylesAreRecordedInDconf) {
  Session s(640, 480, /*with_x=*/false);
  ASSERT_TRUE(AsCinnamon(s));
  ASSERT_TRUE(SchemaInstalled(s))
      << "cinnamon-desktop-data is not installed (scripts/test-desktops installs it)";
  s.OnlyPicture("wide.bmp", WidePicture());
  const struct {
    const char* style;
    const char* options;
  } cases[] = {{"fill", "'zoom'"},    {"fit", "'scaled'"},      {"stretch", "'stretched'"},
               {"span", "'spanned'"}, {"Centre", "'centered'"}, {"tile", "'wallpaper'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    ASSERT_TRUE(Quiet(s.RunSolvaneStyled(c.style)));
    EXPECT_EQ(SettingOf(s, kSchema, "picture-options"), c.options);
    EXPECT_EQ(SettingOf(s, kSchema, "picture-uri"), Quoted(FileUri(s.save_file())));
  }
}

}  // namespace
}  // namespace desktops
