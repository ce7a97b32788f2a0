// A bare X server: no desktop of its own, the wallpaper on the root window.
#include <gtest/gtest.h>

#include "tests/desktops/session.h"

namespace desktops {
namespace {

TEST(BareX, RunShowsThePictureCentredOnTheRoot) {
  Session s(640, 480);
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  const e2e::Result r = s.RunSolvane(/*tiled=*/false);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto shot = s.Screenshot();
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->At(320, 240), 0xC01010u);
  EXPECT_EQ(shot->At(5, 5), 0x000000u);
}

}  // namespace
}  // namespace desktops
