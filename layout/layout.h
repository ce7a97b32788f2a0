// Where pictures go: rectangles on the screen, the monitors a desktop tells of and how a picture
// is laid out on them. Pure geometry, shared by the run, the composer and the desktops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace layout {

// A rectangle on the whole screen (or inside a composed picture), its top left corner first.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The most monitors a run gives pictures of their own; a desktop that tells of more gets one
// picture for all.
inline constexpr std::size_t kMaxMonitors = 32;

// The largest coordinate or size a desktop may tell of, either sign: far beyond any screen, and
// small enough that sums and products of two stay exact in 64 bits.
inline constexpr int kMaxCoordinate = 1 << 20;

// How the wallpaper lays the picture out on the screen.
enum class Placement {
  kCentre,   // at its own size in the middle of each monitor, black around it
  kTile,     // repeated from the top left corner of the whole screen
  kStretch,  // scaled to each monitor, its proportions lost
  kFit,      // scaled to fit inside each monitor whole, black beside it
  kFill,     // scaled to cover each monitor, cut where it overlaps
  kSpan,     // scaled to cover all monitors together as one picture
};

// The placement's word in logs: "centred", "tiled", "stretched", "fit", "filled", "spanned".
inline const char* PlacementName(Placement placement) {
  switch (placement) {
    case Placement::kCentre:
      return "centred";
    case Placement::kTile:
      return "tiled";
    case Placement::kStretch:
      return "stretched";
    case Placement::kFit:
      return "fit";
    case Placement::kFill:
      return "filled";
    case Placement::kSpan:
      return "spanned";
  }
  return "";
}

// One monitor of the running desktop: the name the desktop's own settings know it by, and where
// it lies on the whole screen.
struct Monitor {
  std::string name;  // "HDMI-1", "DP-2", a containment's screen number...; "" where none
  Rect rect;
};

// How the running desktop takes a picture for each of its monitors.
struct MonitorLayout {
  enum class Mode {
    kNone,      // it cannot say: one picture for all, as without per-monitor pictures
    kEach,      // a picture file for each monitor (Desktop::RecordEach, ShowEach)
    kComposed,  // one picture of width x height for all, each monitor's part inside its
                // rectangle, recorded and shown spanned
  };
  Mode mode = Mode::kNone;
  // kComposed: the size of the whole picture, the monitors' rectangles lying inside it.
  int width = 0, height = 0;
  // In their order: left to right, then top to bottom (SortMonitors).
  std::vector<Monitor> monitors;
};

// Puts monitors in their order: by the left edge, then by the top edge.
void SortMonitors(std::vector<Monitor>& monitors);

// The smallest rectangle that holds every monitor; all 0 for none.
Rect BoundingBox(const std::vector<Monitor>& monitors);

// For each of monitors, the first of them with the same rectangle: its own index, or that of
// the monitor it mirrors (a laptop's screen shown on a projector), whose picture it shows.
std::vector<std::size_t> Mirrored(const std::vector<Monitor>& monitors);

// The monitors whose parts of one composed picture are seen, in their order: of monitors with
// the same rectangle the first, and none whose rectangle lies wholly inside another's (a part
// of the screen that another monitor shows whole, as a monitor of xrandr --setmonitor beside
// an output's own), so that every picture drawn for one is seen and none is drawn twice.
std::vector<Monitor> SeenMonitors(const std::vector<Monitor>& monitors);

// Where a placed picture lies, in the coordinates of the rectangle it was placed on (not from its
// corner). 64 bits: a picture scaled to cover a monitor may be far larger than any screen.
struct Placed {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};

// Where a picture of width x height lands when placement lays it out on rect (sides 0 or more):
// - centre: at its own size in the middle;
// - tile: the first tile, at its own size in rect's top left corner, the others beside it;
// - stretch: rect itself;
// - fit: scaled, its proportions kept, as large as lies whole inside rect, in the middle;
// - fill and span: scaled, its proportions kept, as small as covers rect, in the middle.
// A scaled side is rounded to the nearest pixel, at least 1. In the middle, where the picture
// and rect differ by an odd number of pixels, the odd one is on the right or at the bottom:
// the offset is half the difference rounded towards 0, as GNOME, MATE and XFCE cut a picture
// larger than their monitors. A picture without pixels lands nowhere: 0 x 0 at rect's corner.
Placed Place(std::uint32_t width, std::uint32_t height, Placement placement, const Rect& rect);

}  // namespace layout
