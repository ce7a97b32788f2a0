// The desktops a Linux user runs, each reached in its own way: GNOME and its kin, Cinnamon and
// MATE through GSettings, XFCE through xfconf, KDE Plasma through its shell's script call, sway
// through its IPC socket, swaybg on the other wlroots compositors, and a bare X server through
// the root window. Each file enters its desktops in the table of backends.h.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktops/desktop.h"

namespace desktops {

// The picture LightDM's greeters show for the running user at the login screen (and, with
// light-locker, at the lock screen): the BackgroundFile of AccountsService's display manager
// extension, set on the system bus while accounts-daemon runs there (none is started). path as
// its links resolve; a picture the greeter, another user, cannot read (a folder on its way
// that others may not enter, a file they may not read) is not set, with *greeter_cannot_read
// set, once the service has shown that it keeps BackgroundFile. (accounts_service.cpp)
bool SetGreeterBackground(const std::string& path, bool* greeter_cannot_read);

// One way of reaching a running desktop's wallpaper. Each is best effort and quiet: false when
// the desktop keeps no such settings or its service does not answer, so that the next way that
// applies is tried.
class Way {
 public:
  virtual ~Way() = default;
  // The desktop's own stored settings, which it reads at login.
  virtual bool Record(const std::string& path, Placement placement) = 0;
  // The picture shown now, also when the file at path is the one shown before with new bytes.
  virtual bool Show(const std::string& path, Placement placement) = 0;
  // The desktop's monitors and how it takes a picture for each (Desktop::Monitors); nullopt
  // where it does not answer.
  virtual std::optional<MonitorLayout> Monitors() { return std::nullopt; }
  // The whole screen one picture is shown on (Desktop::Screen), its width and height at least
  // 1; nullopt where it does not answer.
  virtual std::optional<Rect> Screen() { return std::nullopt; }
  // One picture for each monitor of a kEach layout (Desktop::RecordEach, ShowEach).
  virtual bool RecordEach(const MonitorLayout& /*layout*/, std::span<const std::string> /*paths*/,
                          Placement /*placement*/) {
    return false;
  }
  virtual bool ShowEach(const MonitorLayout& /*layout*/, std::span<const std::string> /*paths*/,
                        Placement /*placement*/) {
    return false;
  }
  // The lock screen's picture (Desktop::RecordLockScreen), asked of the session's first desktop
  // alone; whether something took it. Where the desktop's lock screen shows its wallpaper, the
  // login screen's (SetGreeterBackground), as here.
  virtual bool RecordLockScreen(const std::string& path, bool* greeter_cannot_read) {
    return SetGreeterBackground(path, greeter_cannot_read);
  }
};

// Shared by sway and swaybg (sway.cpp): the mode word of a placement, which both spell alike
// and neither spans (a spanned picture fills each output), and path made absolute from the
// current folder (nullopt for an empty path or no current folder).
const char* WlrootsMode(Placement placement);
std::optional<std::string> AbsolutePath(const std::string& path);

// Shared by sway and swaybg (sway.cpp): a picture for each of outputs when there are two or
// more and usable(name) holds for each name; else one picture for all (kNone).
MonitorLayout EachOutputLayout(std::vector<Monitor> outputs, bool (*usable)(const std::string&));

// Shared by the ways that tell of a screen made of monitors: the box around them; nullopt for
// none, or none with a size.
inline std::optional<Rect> ScreenAround(const std::vector<Monitor>& monitors) {
  const Rect box = layout::BoundingBox(monitors);
  if (box.width < 1 || box.height < 1) return std::nullopt;
  return box;
}

}  // namespace desktops
