// The outputs that sway tells in its reply to GET_OUTPUTS (a JSON list of objects).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "desktops/desktop.h"

namespace desktops {

// The active outputs in the reply, in its order, with their rectangles in sway's layout
// (logical coordinates, each within +-2^20, sizes positive); nullopt for a reply that is not
// such a list.
std::optional<std::vector<Monitor>> ParseSwayOutputs(std::string_view reply);

}  // namespace desktops
