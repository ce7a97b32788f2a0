// The outputs of the Wayland compositor that $WAYLAND_DISPLAY names, for the ways that address
// them by name (swaybg).
#pragma once

#include <optional>
#include <vector>

#include "desktops/desktop.h"

namespace desktops {

// Each output the compositor announces, in its order: its name ("" where the compositor is too
// old to tell one), position and size; nullopt when there is no compositor or it did not answer
// in time.
std::optional<std::vector<Monitor>> WaylandOutputs();

}  // namespace desktops
