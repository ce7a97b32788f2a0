// The plan of a run: which bitmaps it writes and how the desktop is told of them.
#include "app/plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "wallpaper/compose.h"

namespace {

using Log = std::vector<std::string>;
using Mode = layout::MonitorLayout::Mode;
using Kind = app::Plan::Kind;
const std::string kSep(1, platform::kPathSeparator);

layout::MonitorLayout Layout(Mode mode, int count, int width = 0, int height = 0) {
  layout::MonitorLayout layout;
  layout.mode = mode;
  layout.width = width;
  layout.height = height;
  for (int i = 0; i < count; ++i)
    layout.monitors.push_back({"M" + std::to_string(i), {i * 10, 0, 10, 10}});
  return layout;
}

// Each layout a desktop may tell of, with and without PerMonitor: what is drawn, written and
// told. Anything that is not 2 to 32 monitors of a kind the run takes is the one picture.
TEST(MakePlan, TheLayoutDecidesTheBitmaps) {
  const int max = static_cast<int>(layout::kMaxMonitors);
  const int too_wide = wallpaper::kMaxComposedSide + 1;
  const struct {
    bool per_monitor;
    layout::MonitorLayout layout;
    Kind kind;
    std::size_t draws;
    Log bitmaps;
    layout::Placement placement;
  } cases[] = {
      {false, Layout(Mode::kEach, 2), Kind::kOne, 1, {"w.bmp"}, layout::Placement::kFit},
      {true, Layout(Mode::kNone, 2), Kind::kOne, 1, {"w.bmp"}, layout::Placement::kFit},
      {true, Layout(Mode::kEach, 1), Kind::kOne, 1, {"w.bmp"}, layout::Placement::kFit},
      {true, Layout(Mode::kEach, 2), Kind::kEach, 2, {"w.bmp", "w 2.bmp"}, layout::Placement::kFit},
      {true, Layout(Mode::kEach, max), Kind::kEach, layout::kMaxMonitors,
       app::MonitorBitmaps("w.bmp", layout::kMaxMonitors), layout::Placement::kFit},
      {true, Layout(Mode::kEach, max + 1), Kind::kOne, 1, {"w.bmp"}, layout::Placement::kFit},
      {true,
       Layout(Mode::kComposed, 3, 30, 10),
       Kind::kComposed,
       3,
       {"w.bmp"},
       layout::Placement::kSpan},
      {true,
       Layout(Mode::kComposed, 3, too_wide, 10),
       Kind::kOne,
       1,
       {"w.bmp"},
       layout::Placement::kFit},
      {true, Layout(Mode::kComposed, 3, 0, 10), Kind::kOne, 1, {"w.bmp"}, layout::Placement::kFit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.per_monitor) + " " + std::to_string(c.layout.monitors.size()));
    settings::Settings s;
    s.save_file = "w.bmp";
    s.placement = layout::Placement::kFit;
    s.per_monitor = c.per_monitor;
    const app::Plan plan = app::MakePlan(s, c.layout);
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.draws, c.draws);
    EXPECT_EQ(plan.bitmaps, c.bitmaps);
    EXPECT_EQ(plan.placement, c.placement);
    EXPECT_EQ(plan.layout.monitors.size(), c.kind == Kind::kOne ? 0u : c.layout.monitors.size());
  }
}

layout::MonitorLayout LayoutOf(Mode mode, std::vector<layout::Rect> rects, int width = 0,
                               int height = 0) {
  layout::MonitorLayout layout;
  layout.mode = mode;
  layout.width = width;
  layout.height = height;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    layout.monitors.push_back({"M" + std::to_string(i), rects[i]});
  }
  return layout;
}

// Mirrored monitors take one picture: a mirror is told the bitmap of the monitor it mirrors,
// and a composed picture holds only the monitors seen; the composed monitors' areas together
// stay within the largest composed bitmap's. Where fewer than two pictures would be drawn, the
// one picture.
TEST(MakePlan, MirrorsAndUnseenMonitorsDrawNoPictureOfTheirOwn) {
  const layout::Rect a{0, 0, 10, 10}, b{10, 0, 10, 10}, half{0, 0, 5, 10};
  constexpr int kHuge = 18900;  // 18900 x 18900 x 3 bytes: just within the pixel bound
  std::vector<layout::Rect> huge, shifted;
  for (int i = 0; i < 32; ++i) {
    huge.push_back({0, 0, kHuge, kHuge});
    shifted.push_back({i, 0, kHuge - 31, kHuge});
  }
  const struct {
    const char* name;
    layout::MonitorLayout layout;
    Kind kind;
    std::size_t draws;
    Log bitmaps, written;
    std::size_t monitors;  // in the plan's layout
  } cases[] = {
      {"each, a mirror beside two", LayoutOf(Mode::kEach, {a, a, b}), Kind::kEach, 2,
       {"w.bmp", "w.bmp", "w 3.bmp"}, {"w.bmp", "w 3.bmp"}, 3},
      {"each, the second mirrored", LayoutOf(Mode::kEach, {a, b, b}), Kind::kEach, 2,
       {"w.bmp", "w 2.bmp", "w 2.bmp"}, {"w.bmp", "w 2.bmp"}, 3},
      {"each, all mirrors", LayoutOf(Mode::kEach, {a, a, a}), Kind::kOne, 1, {"w.bmp"},
       {"w.bmp"}, 0},
      {"composed, a mirror and a half", LayoutOf(Mode::kComposed, {a, half, a, b}, 20, 10),
       Kind::kComposed, 2, {"w.bmp"}, {"w.bmp"}, 2},
      {"composed, all mirrors", LayoutOf(Mode::kComposed, {a, a}, 10, 10), Kind::kOne, 1,
       {"w.bmp"}, {"w.bmp"}, 0},
      {"composed, 32 huge mirrors", LayoutOf(Mode::kComposed, huge, kHuge, kHuge), Kind::kOne, 1,
       {"w.bmp"}, {"w.bmp"}, 0},
      {"composed, 32 huge overlapping", LayoutOf(Mode::kComposed, shifted, kHuge, kHuge),
       Kind::kOne, 1, {"w.bmp"}, {"w.bmp"}, 0},
      {"composed, 2 huge side by side",
       LayoutOf(Mode::kComposed, {{0, 0, kHuge / 2, kHuge}, {kHuge / 2, 0, kHuge / 2, kHuge}},
                kHuge, kHuge),
       Kind::kComposed, 2, {"w.bmp"}, {"w.bmp"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings s;
    s.save_file = "w.bmp";
    s.per_monitor = true;
    const app::Plan plan = app::MakePlan(s, c.layout);
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.draws, c.draws);
    EXPECT_EQ(plan.bitmaps, c.bitmaps);
    EXPECT_EQ(plan.written, c.written);
    EXPECT_EQ(plan.layout.monitors.size(), c.monitors);
  }
}

// A monitor whose bitmap may not be replaced shows SaveFile and draws nothing; only kEach has
// bitmaps of its own to keep.
TEST(KeepOthersFiles, MonitorsOfKeptFilesShowSaveFile) {
  settings::Settings s;
  s.save_file = "w.bmp";
  s.per_monitor = true;
  app::Plan plan = app::MakePlan(s, Layout(Mode::kEach, 4));
  ASSERT_EQ(plan.written, (Log{"w.bmp", "w 2.bmp", "w 3.bmp", "w 4.bmp"}));
  Log asked;
  const Log kept = app::KeepOthersFiles(plan, [&](const std::string& path) {
    asked.push_back(path);
    return path == "w 3.bmp";
  });
  EXPECT_EQ(asked, (Log{"w 2.bmp", "w 3.bmp", "w 4.bmp"}));  // SaveFile is always the run's
  EXPECT_EQ(kept, (Log{"w 2.bmp", "w 4.bmp"}));
  EXPECT_EQ(plan.bitmaps, (Log{"w.bmp", "w.bmp", "w 3.bmp", "w.bmp"}));
  EXPECT_EQ(plan.written, (Log{"w.bmp", "w 3.bmp"}));
  EXPECT_EQ(plan.draws, 2u);
  // A mirror follows the monitor it mirrors, kept or written.
  plan = app::MakePlan(s, LayoutOf(Mode::kEach, {{0, 0, 9, 9}, {9, 0, 9, 9}, {9, 0, 9, 9},
                                                 {18, 0, 9, 9}, {18, 0, 9, 9}}));
  ASSERT_EQ(plan.bitmaps, (Log{"w.bmp", "w 2.bmp", "w 2.bmp", "w 4.bmp", "w 4.bmp"}));
  asked.clear();
  EXPECT_EQ(app::KeepOthersFiles(plan,
                                 [&](const std::string& path) {
                                   asked.push_back(path);
                                   return path == "w 4.bmp";
                                 }),
            (Log{"w 2.bmp"}));
  EXPECT_EQ(asked, (Log{"w 2.bmp", "w 4.bmp"}));
  EXPECT_EQ(plan.bitmaps, (Log{"w.bmp", "w.bmp", "w.bmp", "w 4.bmp", "w 4.bmp"}));
  EXPECT_EQ(plan.written, (Log{"w.bmp", "w 4.bmp"}));
  EXPECT_EQ(plan.draws, 2u);
  for (const layout::MonitorLayout& layout :
       {Layout(Mode::kComposed, 3, 30, 10), Layout(Mode::kEach, 1)}) {
    app::Plan other = app::MakePlan(s, layout);
    const app::Plan before = other;
    EXPECT_TRUE(app::KeepOthersFiles(other, [](const std::string&) { return false; }).empty());
    EXPECT_EQ(other.bitmaps, before.bitmaps);
    EXPECT_EQ(other.draws, before.draws);
  }
}

// The monitor each picture drawn is for: kEach the one whose bitmap holds it (SaveFile the
// first's, also where kept files make other monitors show it), kComposed each in order.
TEST(DrawnMonitors, EachPictureItsMonitor) {
  const auto xs = [](const std::vector<layout::Rect>& rects) {
    std::vector<int> x;
    for (const layout::Rect& r : rects) x.push_back(r.x);
    return x;
  };
  settings::Settings s;
  s.save_file = "w.bmp";
  s.per_monitor = true;
  app::Plan plan = app::MakePlan(s, Layout(Mode::kEach, 4));
  EXPECT_EQ(xs(app::DrawnMonitors(plan)), (std::vector<int>{0, 10, 20, 30}));
  app::KeepOthersFiles(plan, [](const std::string& path) { return path == "w 3.bmp"; });
  EXPECT_EQ(xs(app::DrawnMonitors(plan)), (std::vector<int>{0, 20}));
  EXPECT_EQ(xs(app::DrawnMonitors(app::MakePlan(s, Layout(Mode::kComposed, 3, 30, 10)))),
            (std::vector<int>{0, 10, 20}));
  EXPECT_TRUE(app::DrawnMonitors(app::MakePlan(s, Layout(Mode::kEach, 1))).empty());
}

TEST(MonitorBitmaps, NamedAfterSaveFile) {
  const std::string s = kSep;
  const struct {
    std::string save_file;
    std::vector<std::string> names;
  } cases[] = {
      {s + "p" + s + "Solvane Wallpaper.bmp",
       {s + "p" + s + "Solvane Wallpaper.bmp", s + "p" + s + "Solvane Wallpaper 2.bmp",
        s + "p" + s + "Solvane Wallpaper 3.bmp"}},
      {"w.BmP", {"w.BmP", "w 2.bmp", "w 3.bmp"}},
      {"wall", {"wall", "wall 2.bmp", "wall 3.bmp"}},
      {"wall.jpg", {"wall.jpg", "wall.jpg 2.bmp", "wall.jpg 3.bmp"}},
      {"a.bmp.bmp", {"a.bmp.bmp", "a.bmp 2.bmp", "a.bmp 3.bmp"}},
  };
  for (const auto& c : cases) EXPECT_EQ(app::MonitorBitmaps(c.save_file, 3), c.names);
  EXPECT_EQ(app::MonitorBitmaps("w.bmp", 1), (Log{"w.bmp"}));
  EXPECT_EQ(app::MonitorBitmaps("w.bmp", 11).back(), "w 11.bmp");
}

}  // namespace
