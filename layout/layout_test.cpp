// Where a picture lands by each placement, the one rounding both the composer and the bare X root
// draw by, and the box around monitors.
#include "layout/layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace layout {
namespace {

auto Fields(const Placed& p) { return std::make_tuple(p.x, p.y, p.width, p.height); }
auto Fields(const Rect& r) { return std::make_tuple(r.x, r.y, r.width, r.height); }

// One rectangle of 8 x 6 away from the origin: what lands is in its coordinates, not relative to
// its corner.
constexpr Rect kRect{10, 20, 8, 6};

TEST(Place, EachPlacementOfLargerSmallerAndOddlySizedPictures) {
  const struct {
    const char* picture;
    std::uint32_t width, height;
    Placement placement;
    Placed lands;
  } cases[] = {
      // Larger, wider than the rectangle: 4 x 2 pixels more.
      {"larger", 12, 8, Placement::kCentre, {8, 19, 12, 8}},
      {"larger", 12, 8, Placement::kTile, {10, 20, 12, 8}},
      {"larger", 12, 8, Placement::kStretch, {10, 20, 8, 6}},
      {"larger", 12, 8, Placement::kFit, {10, 20, 8, 5}},  // 5.33 high; 1 left, at the bottom
      {"larger", 12, 8, Placement::kFill, {10, 20, 9, 6}},  // 9 wide: the odd column cut right
      {"larger", 12, 8, Placement::kSpan, {10, 20, 9, 6}},
      // Smaller, wider: 4 x 4 pixels less.
      {"smaller", 4, 2, Placement::kCentre, {12, 22, 4, 2}},
      {"smaller", 4, 2, Placement::kTile, {10, 20, 4, 2}},
      {"smaller", 4, 2, Placement::kStretch, {10, 20, 8, 6}},
      {"smaller", 4, 2, Placement::kFit, {10, 21, 8, 4}},
      {"smaller", 4, 2, Placement::kFill, {8, 20, 12, 6}},
      {"smaller", 4, 2, Placement::kSpan, {8, 20, 12, 6}},
      // Taller, 3 x 3 pixels more: every margin odd, the odd pixel right or at the bottom
      // whether the picture is larger (centre, fill) or smaller (fit).
      {"odd", 11, 9, Placement::kCentre, {9, 19, 11, 9}},
      {"odd", 11, 9, Placement::kTile, {10, 20, 11, 9}},
      {"odd", 11, 9, Placement::kStretch, {10, 20, 8, 6}},
      {"odd", 11, 9, Placement::kFit, {10, 20, 7, 6}},   // 7.33 wide
      {"odd", 11, 9, Placement::kFill, {10, 20, 8, 7}},  // 6.55 high
      {"odd", 11, 9, Placement::kSpan, {10, 20, 8, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.picture << " " << PlacementName(c.placement));
    EXPECT_EQ(Fields(Place(c.width, c.height, c.placement, kRect)), Fields(c.lands));
  }
}

// A picture without pixels lands nowhere; a thin strip filling a wide rectangle is taller than
// 32 bits hold.
TEST(Place, Extremes) {
  for (Placement placement : {Placement::kCentre, Placement::kTile, Placement::kStretch,
                              Placement::kFit, Placement::kFill, Placement::kSpan}) {
    SCOPED_TRACE(PlacementName(placement));
    EXPECT_EQ(Fields(Place(0, 5, placement, kRect)), Fields(Placed{10, 20, 0, 0}));
    EXPECT_EQ(Fields(Place(5, 0, placement, kRect)), Fields(Placed{10, 20, 0, 0}));
  }
  const Placed strip =
      Place(1, 0xFFFFFFFF, Placement::kFill, {0, 0, kMaxCoordinate, kMaxCoordinate});
  EXPECT_EQ(strip.width, kMaxCoordinate);
  EXPECT_EQ(strip.height, std::int64_t{0xFFFFFFFF} * kMaxCoordinate);
  EXPECT_EQ(strip.y, (kMaxCoordinate - strip.height) / 2);
}

TEST(BoundingBox, HoldsEveryMonitor) {
  EXPECT_EQ(Fields(BoundingBox({})), Fields(Rect{}));
  EXPECT_EQ(Fields(BoundingBox({{"A", {4, 0, 30, 48}}})), Fields(Rect{4, 0, 30, 48}));
  EXPECT_EQ(Fields(BoundingBox({{"B", {34, 10, 20, 20}}, {"A", {4, 0, 30, 48}}})),
            Fields(Rect{4, 0, 50, 48}));
  EXPECT_EQ(Fields(BoundingBox({{"", {-1920, 100, 1920, 1080}}, {"", {0, 0, 1024, 768}}})),
            Fields(Rect{-1920, 0, 2944, 1180}));
}

// Mirrored monitors show the first one's picture; of one composed picture only the parts seen
// take one: a mirror, and a monitor inside another's rectangle, are not seen as their own.
TEST(SeenMonitors, MirrorsAndMonitorsInsideOthersAreLeftOut) {
  const Monitor laptop{"eDP-1", {0, 0, 1920, 1080}}, projector{"HDMI-1", {0, 0, 1920, 1080}},
      beside{"DP-1", {1920, 0, 1280, 1024}}, left_half{"L", {0, 0, 960, 1080}},
      right_half{"R", {960, 0, 960, 1080}}, across{"X", {1800, 0, 200, 100}};
  const auto names = [](const std::vector<Monitor>& monitors) {
    std::vector<std::string> out;
    for (const Monitor& m : monitors) out.push_back(m.name);
    return out;
  };
  const struct {
    std::vector<Monitor> monitors;
    std::vector<std::size_t> mirrored;
    std::vector<std::string> seen;
  } cases[] = {
      {{}, {}, {}},
      {{laptop, beside}, {0, 1}, {"eDP-1", "DP-1"}},
      {{laptop, projector}, {0, 0}, {"eDP-1"}},
      {{laptop, beside, projector}, {0, 1, 0}, {"eDP-1", "DP-1"}},
      {{laptop, projector, projector}, {0, 0, 0}, {"eDP-1"}},
      // xrandr --setmonitor halves beside the output's own monitor, whichever comes first.
      {{left_half, laptop, right_half}, {0, 1, 2}, {"eDP-1"}},
      {{laptop, left_half, right_half, beside}, {0, 1, 2, 3}, {"eDP-1", "DP-1"}},
      // Overlapping without lying inside: both seen.
      {{laptop, across}, {0, 1}, {"eDP-1", "X"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(names(c.monitors)));
    EXPECT_EQ(Mirrored(c.monitors), c.mirrored);
    EXPECT_EQ(names(SeenMonitors(c.monitors)), c.seen);
  }
}

}  // namespace
}  // namespace layout
