// What a run writes and tells the desktop, decided once from the settings and the desktop's
// monitors: one picture, a picture for each monitor, or one picture composed of a picture for
// each monitor. The per-monitor rules (how many monitors, the bitmaps' names, a size that can
// be composed) live here and nowhere else.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "layout/layout.h"
#include "settings/settings.h"

namespace app {

struct Plan {
  enum class Kind {
    kOne,       // the one picture, as without PerMonitor
    kEach,      // bitmaps[i] is layout.monitors[i]'s; written[i] holds the i-th picture drawn
    kComposed,  // bitmaps[0] holds every picture drawn, each in its monitor's rectangle
  };
  Kind kind = Kind::kOne;
  // How many pictures the run draws.
  std::size_t draws = 1;
  // The bitmap of each monitor as the desktop is told (kEach), or SaveFile alone, first.
  std::vector<std::string> bitmaps;
  // kOne and kEach: the bitmaps written, written[i] holding the i-th picture drawn, SaveFile
  // first; a monitor that mirrors another shows the same bitmap, and one whose own bitmap may
  // not be replaced SaveFile. kComposed: SaveFile alone, holding every picture drawn.
  std::vector<std::string> written;
  // kEach and kComposed: the monitors, in their order.
  layout::MonitorLayout layout;
  // How the desktop is told to lay the bitmap out: the Style (or TileWall's), spanned for a
  // composed one.
  layout::Placement placement = layout::Placement::kCentre;
};

// The plan for settings s on a desktop whose monitors are layout (kNone without PerMonitor):
// kEach for 2 to layout::kMaxMonitors monitors each taking a picture, a monitor that mirrors
// another (layout::Mirrored) showing that one's; kComposed for as many in one picture of a
// size that can be composed (wallpaper::ComposableSize), its layout holding only the monitors
// whose parts are seen (layout::SeenMonitors), their areas together within the bound
// (wallpaper::ComposableMonitors); kOne for anything else, fewer than two pictures to draw
// included.
Plan MakePlan(const settings::Settings& s, const layout::MonitorLayout& layout);

// kEach: a monitor whose own bitmap may not be replaced (may_replace(path) false: a file the
// program did not write) shows SaveFile instead, as the first monitor does: its bitmap becomes
// SaveFile (its mirrors' too), it is not written and draws no picture. Returns the bitmaps left
// alone, in order.
std::vector<std::string> KeepOthersFiles(
    Plan& plan, const std::function<bool(const std::string&)>& may_replace);

// The monitor each picture drawn is for, in the order drawn: for kEach the monitor of
// written[i] (the first monitor for SaveFile), for kComposed monitors[i]; none for kOne.
std::vector<layout::Rect> DrawnMonitors(const Plan& plan);

// The wallpaper bitmaps of count monitors: save_file for the first, then save_file without its
// ".bmp" (any case; a save_file without it keeps its whole name) and " 2.bmp", " 3.bmp", ...
std::vector<std::string> MonitorBitmaps(const std::string& save_file, std::size_t count);

}  // namespace app
