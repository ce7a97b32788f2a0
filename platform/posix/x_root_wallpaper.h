// The wallpaper on an X desktop: the root window's background.
#pragma once

#include <string>

namespace platform::posix {

// Shows the picture file at path on the root window of $DISPLAY, tiled from the top left
// corner or centred on black. false when there is no picture, no display, or the server
// refused.
bool ShowOnXRoot(const std::string& path, bool tiled);

}  // namespace platform::posix
