// Where pictures go: rectangles on the screen, the monitors a desktop tells of and how a picture
// is laid out on them. Pure geometry, shared by the run, the composer and the desktops.
#pragma once

#include <cstddef>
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

}  // namespace layout
