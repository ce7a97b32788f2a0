// The running desktop: where the wallpaper is recorded in the desktop's own settings and shown
// now, and the monitors it lays pictures out on. The executable gets one from Default(): on
// Linux the host that reaches the desktop the session runs through the desktop module, on
// Windows the system's own calls; tests use the in-memory one (desktops/memory/).
#pragma once

#include <optional>
#include <span>
#include <string>

#include "layout/layout.h"

namespace desktops {

// The wing speaks the geometry unqualified.
using layout::Monitor;
using layout::MonitorLayout;
using layout::Placement;
using layout::PlacementName;
using layout::Rect;

// What became of the lock screen's picture (Desktop::RecordLockScreen).
enum class LockScreenResult {
  kNotSet,  // the desktop has no lock screen to set, or nothing that keeps one answered
  kSet,
  // The login screen's picture was left as it was: its greeter, another user, could not read
  // the picture (a folder on its way or the file itself is closed to others).
  kGreeterCannotRead,
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Records the picture file at path, laid out as placement says, in the running desktop's own
  // stored settings, where it keeps its wallpaper apart from the desktop settings and reads it
  // at login (Windows: nothing more). Whether that worked: a run does not ask.
  virtual bool RecordWallpaper(const std::string& path, Placement placement) = 0;
  // Shows the picture file at path as the wallpaper now, laid out as placement says. Whether
  // that worked: a run does not ask.
  virtual bool ShowWallpaper(const std::string& path, Placement placement) = 0;

  // The running desktop's monitors and how it takes a picture for each; kNone where it cannot
  // say or keeps a single picture only.
  virtual MonitorLayout Monitors() { return {}; }
  // The whole screen one picture is shown on, without a picture for each monitor: all of the
  // monitors together, as the desktop lays them out (an X server's root window, the box
  // around a compositor's outputs, Windows' virtual screen); nullopt where it cannot say.
  // Its width and height are at least 1.
  virtual std::optional<Rect> Screen() { return std::nullopt; }
  // For a kEach layout: paths[i] recorded (RecordWallpaper) or shown now (ShowWallpaper) on
  // layout.monitors[i], each laid out as placement says. Whether that worked: a run does not ask.
  virtual bool RecordEach(const MonitorLayout& /*layout*/, std::span<const std::string> /*paths*/,
                          Placement /*placement*/) {
    return false;
  }
  virtual bool ShowEach(const MonitorLayout& /*layout*/, std::span<const std::string> /*paths*/,
                        Placement /*placement*/) {
    return false;
  }

  // Records the picture file at path as the picture of the desktop's lock screen, and of the
  // login screen where the session's display manager shows the user's own, where they keep
  // one apart from the wallpaper (Windows: nothing). Asked only with "LockScreen".
  virtual LockScreenResult RecordLockScreen(const std::string& /*path*/) {
    return LockScreenResult::kNotSet;
  }
};

// The running desktop of the system this program was built for, made on first use and never
// destroyed (a run may end through Exit() from anywhere).
Desktop& Default();

}  // namespace desktops
