// A bare X server: no desktop of its own, the wallpaper on the root window.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bmp/testing/bmp_builder.h"
#include "desktops/testing/xvfb.h"
#include "imagepick/imagepick.h"
#include "tests/desktops/session.h"

namespace desktops {
namespace {

TEST(BareX, RunShowsThePictureCentredOnTheRoot) {
  Session s(640, 480);
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
  EXPECT_TRUE(s.ShowsCentredOnBlack(0xC01010));
}

constexpr int kWide = 2048, kHigh = 768;

// Two monitors side by side on one root of 2048 x 768: A takes the screen's one output, so
// that the server's own monitor for that output goes; B has none.
void SplitIntoTwoMonitors(Session& s) {
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"xrandr", "--setmonitor", "A", "1024/270x768/203+0+0", "screen"},
        std::vector<std::string>{"xrandr", "--setmonitor", "B", "1024/270x768/203+1024+0",
                                 "none"}}) {
    const e2e::Result r = s.Run(argv);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  const e2e::Result list = s.Run({"xrandr", "--listmonitors"});
  ASSERT_NE(list.out.find("Monitors: 2"), std::string::npos) << list.out;
}

TEST(BareX, RunShowsThePictureCentredOnEachMonitor) {
  ASSERT_TRUE(OnPath("xrandr"))
      << "xrandr is not installed (scripts/test-desktops installs x11-xserver-utils)";
  Session s(kWide, kHigh);
  SplitIntoTwoMonitors(s);
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
  auto shot = s.Screenshot();
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, kWide);
  for (int left : {0, 1024}) {
    SCOPED_TRACE(left);
    EXPECT_TRUE(ShowsCentredBox(*shot, left, 1024, kHigh, 40, 20, 0xC01010));
  }
  EXPECT_EQ(shot->At(1024, 384), 0x000000u);  // not centred on the whole root
}

TEST(BareX, RunTilesThePictureOverTheWholeRootFromItsTopLeftCorner) {
  ASSERT_TRUE(OnPath("xrandr"))
      << "xrandr is not installed (scripts/test-desktops installs x11-xserver-utils)";
  Session s(kWide, kHigh);
  SplitIntoTwoMonitors(s);
  // 1024 is no multiple of 30: the second monitor's tiles do not start at its own corner.
  s.OnlyPicture("pattern.bmp", bmp::testing::Bmp24(30, 20, TilePattern));
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/true)));
  auto shot = s.Screenshot();
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, kWide);
  EXPECT_TRUE(ShowsTiles(*shot, 30, 20));
}

// A 2:1 picture on a 4:3 screen, scaled by the program itself with a smoothing filter.
TEST(BareX, StylesScaleThePictureOnTheRoot) {
  for (const char* style : {"fit", "fill", "stretch"}) {
    SCOPED_TRACE(style);
    Session s(1024, 768);
    s.OnlyPicture("wide.bmp", WidePicture());
    ASSERT_TRUE(Quiet(s.RunSolvaneStyled(style)));
    std::string why;
    EXPECT_TRUE(s.WaitForWide(style, &why)) << why;
    // Each layout is told apart from the others.
    auto shot = s.Screenshot();
    ASSERT_TRUE(shot);
    for (const char* other : {"fit", "fill", "stretch"}) {
      if (std::string(other) != style) {
        EXPECT_FALSE(ShowsWide(*shot, other, {0, 0, 1024, 768})) << other;
      }
    }
  }
}

// Span: the picture fills the box around both monitors as one; the second monitor, smaller,
// shows the picture's right part, not a picture of its own.
TEST(BareX, SpanFillsTheBoxAroundMonitorsOfDifferentSizes) {
  ASSERT_TRUE(OnPath("xrandr"))
      << "xrandr is not installed (scripts/test-desktops installs x11-xserver-utils)";
  Session s(1664, 768);
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"xrandr", "--setmonitor", "A", "1024/270x768/203+0+0", "screen"},
        std::vector<std::string>{"xrandr", "--setmonitor", "B", "640/169x480/127+1024+0",
                                 "none"}}) {
    const e2e::Result r = s.Run(argv);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  s.OnlyPicture("wide.bmp", WidePicture());
  ASSERT_TRUE(Quiet(s.RunSolvaneStyled("span")));
  auto shot = s.Screenshot();
  ASSERT_TRUE(shot);
  EXPECT_TRUE(ShowsWide(*shot, "fill", {0, 0, 1664, 768}));
  // Filled on its own, B would show the picture's blue left quarter at its left edge.
  EXPECT_EQ(shot->At(1034, 240), kWideMiddle);
  // Fill, by contrast, lays the picture out on each monitor.
  ASSERT_TRUE(Quiet(s.RunSolvaneStyled("fill")));
  shot = s.Screenshot();
  ASSERT_TRUE(shot);
  EXPECT_TRUE(ShowsWide(*shot, "fill", {0, 0, 1024, 768}));
  EXPECT_TRUE(ShowsWide(*shot, "fill", {1024, 0, 640, 480}));
  EXPECT_EQ(shot->At(1300, 600), 0x000000u);  // below B, outside every monitor
}

// Two monitors of different sizes that leave some of the root uncovered: the run's desktop
// step sees one composed picture of their bounding box, and such a picture, spanned, lies on
// the monitors pixel for pixel.
TEST(BareX, MonitorsOfDifferentSizesTakeOnePictureOfTheirBoundingBox) {
  Session s(kUnevenWidth, kUnevenHeight);
  ASSERT_TRUE(SplitRootUnevenly(s));
  // The left one took the server's one output.
  EXPECT_EQ(s.MonitorsSeen(), "composed 1664x768\nscreen 1024x768+0+0\n 640x480+1024+100\n");
  const std::vector<Part> parts = {
      {kUnevenLeft, kRed}, {kUnevenRight, kGreen}, {{1024, 0, 640, 100}, kBlue}};
  s.OnlyPicture("layout.bmp", PartsBmp(1664, 768, parts));
  ASSERT_TRUE(Quiet(s.RunSolvaneStyled("span")));
  auto shot = s.Screenshot();
  ASSERT_TRUE(shot);
  std::vector<Part> shown = parts;
  // The box's corner below the right monitor, and the root outside the box.
  shown.insert(shown.end(),
               {{{1024, 580, 640, 188}, 0}, {{1664, 0, 136, 800}, 0}, {{0, 768, 1664, 32}, 0}});
  EXPECT_TRUE(ShowsParts(*shot, shown));
}

// PerMonitor on one monitor: the one picture, as without the key; on two: each monitor its own
// picture, filled, from one bitmap of the box around them, the root outside them black; on
// three with two pictures: each shows one of them.
TEST(BareX, PerMonitorGivesEachMonitorItsOwnPicture) {
  Session s(kUnevenWidth, kUnevenHeight);
  RedAndGreenPictures(s);
  // One monitor: the one picture's own bitmap, as without the key.
  ASSERT_TRUE(Quiet(s.RunSolvaneWith("PerMonitor=1\nStyle=fill\n")));
  EXPECT_EQ(BmpSize(s.save_file()), "40x20");

  ASSERT_TRUE(SplitRootUnevenly(s));
  ASSERT_TRUE(Quiet(s.RunSolvaneWith("PerMonitor=1\nStyle=fill\n")));
  EXPECT_EQ(BmpSize(s.save_file()), "1664x768");
  EXPECT_EQ(s.WaitForOwnPictures({kUnevenLeft, kUnevenRight}, {kRed, kGreen}), "");
  auto shot = s.Screenshot();
  ASSERT_TRUE(shot);
  EXPECT_TRUE(ShowsParts(*shot, {{{1024, 0, 640, 100}, 0},
                                 {{1024, 580, 640, 188}, 0},
                                 {{1664, 0, 136, 800}, 0},
                                 {{0, 768, 1664, 32}, 0}}));

  const Box third{1664, 0, 136, 800};
  ASSERT_TRUE(desktops::testing::SetMonitors(
      s.display(), {{"Third", third.x, third.y, third.width, third.height}},
      /*first_output=*/false));
  ASSERT_TRUE(Quiet(s.RunSolvaneWith("PerMonitor=1\nStyle=fill\n")));
  EXPECT_EQ(BmpSize(s.save_file()), "1800x800");
  EXPECT_EQ(s.WaitForOwnPictures({kUnevenLeft, kUnevenRight, third}, {kRed, kGreen}), "");
}

// Monitors that the root's own monitor shows whole (halves of xrandr --setmonitor beside the
// output's monitor) or mirrors of it: none takes a picture of its own, which the composed
// picture would paint over or hold twice; the run gives the one picture, drawn once.
TEST(BareX, MonitorsInsideAnotherOrMirroringItTakeNoPictureOfTheirOwn) {
  using desktops::testing::MonitorBox;
  const struct {
    const char* name;
    std::vector<MonitorBox> added;
  } cases[] = {
      {"two halves beside the output's own", {{"L", 0, 0, 512, 768}, {"R", 512, 0, 512, 768}}},
      {"a mirror", {{"Mirror", 0, 0, 1024, 768}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(1024, 768);
    s.OnlyPictures({{"a.bmp", SolidBmp(40, 20, kRed)},
                    {"b.bmp", SolidBmp(40, 20, kGreen)},
                    {"c.bmp", SolidBmp(40, 20, kBlue)}});
    ASSERT_TRUE(desktops::testing::SetMonitors(s.display(), c.added, /*first_output=*/false));
    ASSERT_NE(s.MonitorsSeen().find("screen 1024x768+0+0\n"), std::string::npos)
        << s.MonitorsSeen();
    ASSERT_TRUE(Quiet(s.RunSolvaneWith("PerMonitor=1\nNoRepeat=1\nStyle=fill\n")));
    EXPECT_EQ(BmpSize(s.save_file()), "40x20");
    const std::optional<std::vector<std::string>> shown =
        imagepick::ParseShown(e2e::ReadFile(s.box().dir() / "Solvane.shown"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), 1u) << "pictures counted as shown";
    const std::optional<std::uint32_t> colour = BmpColour(s.save_file());
    ASSERT_TRUE(colour);
    EXPECT_TRUE(s.WaitForColour(512, 384, *colour)) << "the one picture, filled";
  }
}

// A BMP whose rows are stored from the top down (negative height) shows the right way up.
TEST(BareX, TopDownBitmapIsShownTheRightWayUp) {
  Session s(640, 480);
  // Red over blue, 8 x 6, stored top row first.
  auto colour = [](int, int y) { return y < 3 ? 0xC01010u : 0x1010C0u; };
  bmp::testing::BmpFile file;
  file.width = 8;
  file.height = -6;
  file.x_pels = file.y_pels = 2835;
  file.pixels = bmp::testing::Rows24(8, 6, [&](int x, int y) { return colour(x, 5 - y); });
  s.OnlyPicture("top-down.bmp", file.BuildString());
  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
  auto shot = s.Screenshot();
  ASSERT_TRUE(shot);
  // 8 x 6 from 316, 237.
  EXPECT_EQ(shot->At(316, 237), 0xC01010u);
  EXPECT_EQ(shot->At(323, 239), 0xC01010u);
  EXPECT_EQ(shot->At(316, 240), 0x1010C0u);
  EXPECT_EQ(shot->At(323, 242), 0x1010C0u);
}

// MatchShape and MinSize on a root split into a portrait monitor of 600 x 800 and a landscape
// one of 1024 x 768, which share one composed picture: at 20 clocks each monitor shows a
// picture that suits it; without PerMonitor the whole root is the screen, a portrait root's
// one picture a portrait one.
TEST(BareX, EachMonitorShowsAPictureThatSuitsIt) {
  ASSERT_TRUE(OnPath("xrandr"))
      << "xrandr is not installed (scripts/test-desktops installs x11-xserver-utils)";
  const std::vector<Box> boxes = {{0, 0, 600, 800}, {600, 0, 1024, 768}};
  Session s(1624, 800);
  ASSERT_TRUE(desktops::testing::SetMonitors(s.display(),
                                             {{"A", 0, 0, 600, 800}, {"B", 600, 0, 1024, 768}}));
  EXPECT_EQ(s.MonitorsSeen(), "composed 1624x800\nscreen 600x800+0+0\n 1024x768+600+0\n");
  EXPECT_EQ(s.ScreenSeen(), "screen 1624x800+0+0\n");
  ExpectPicturesThatSuitTheirMonitors(s, {{600, 800}, {1024, 768}}, [&](std::size_t n) {
    const auto shot = s.Screenshot();
    if (!shot) return std::optional<std::uint32_t>();
    const Box& b = boxes[n];
    const std::uint32_t colour = shot->At(b.x + b.width / 2, b.y + b.height / 2);
    // The picture fills its monitor.
    for (const auto& [x, y] :
         {std::pair{b.x + 2, b.y + 2}, {b.x + b.width - 3, b.y + b.height - 3}}) {
      if (shot->At(x, y) != colour) return std::optional<std::uint32_t>();
    }
    return std::optional<std::uint32_t>(colour);
  });

  // Without PerMonitor: one picture, of the root's shape.
  for (const bool portrait_root : {false, true}) {
    SCOPED_TRACE(portrait_root ? "a portrait root" : "the landscape root");
    Session one(portrait_root ? 600 : 1624, 800);
    EXPECT_EQ(one.ScreenSeen(), portrait_root ? "screen 600x800+0+0\n" : "screen 1624x800+0+0\n");
    ExpectAPictureThatSuitsTheScreen(one, portrait_root, [&] {
      const auto shot = one.Screenshot();
      return shot ? std::optional<std::uint32_t>(shot->At(300, 400)) : std::nullopt;
    });
  }
}

}  // namespace
}  // namespace desktops
