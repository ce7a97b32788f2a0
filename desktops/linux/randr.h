// The monitors of an X display, as RandR 1.5 lists them: the one query of the desktops that
// lay a wallpaper out per monitor or name their settings after the monitors.
#pragma once

#include <optional>
#include <vector>

#include "desktops/desktop.h"
#include "layout/layout.h"

struct _XDisplay;  // Xlib's Display, whose header defines macros no other file should see

namespace desktops {

// The monitors on the default root window of display, in the server's order, each on the root
// window and named after its first output ("" when none or not asked for); empty where the
// server has no RandR 1.5 or names no monitor. output_names: also the output names (more
// round trips). Errors go to the caller's X error handler.
std::vector<layout::Monitor> RandrMonitors(_XDisplay* display, bool output_names);

// RandrMonitors, each monitor cut to the root of width x height, those outside it left out.
std::vector<layout::Monitor> RandrMonitorsOnRoot(_XDisplay* display, int width, int height,
                                                 bool output_names);

// Where a spanned picture lies on the root: over the whole root from its top left corner
// (GNOME, Cinnamon and MATE stretch it to the root's size), or over the bounding box of the
// monitors (the bare root's own span).
enum class SpanExtent { kRoot, kMonitors };

// The monitors of $DISPLAY's default root, each cut to the root, as one composed picture
// takes them: kComposed, the picture's size the extent's, each monitor's rectangle relative
// to the extent's top left corner, named after its first output; kNone for fewer than two
// monitors. nullopt when no X server answers.
std::optional<MonitorLayout> ComposedLayout(SpanExtent extent);

// The root window of $DISPLAY's default screen, from 0, 0; nullopt when no X server answers.
std::optional<Rect> RootScreen();

}  // namespace desktops
