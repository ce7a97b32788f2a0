// The monitors of an X display, as RandR 1.5 lists them: the one query of the desktops that
// lay a wallpaper out per monitor or name their settings after the monitors.
#pragma once

#include <string>
#include <vector>

struct _XDisplay;  // Xlib's Display, whose header defines macros no other file should see

namespace platform::desktops {

struct Monitor {
  int x = 0, y = 0, width = 0, height = 0;  // on the root window
  std::string output;  // the name of its first output; "" when none or not asked for
};

// The monitors on the default root window of display, in the server's order; empty where the
// server has no RandR 1.5 or names no monitor. output_names: also the output names (more
// round trips). Errors go to the caller's X error handler.
std::vector<Monitor> RandrMonitors(_XDisplay* display, bool output_names);

}  // namespace platform::desktops
