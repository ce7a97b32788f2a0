// The wallpaper on an X desktop: the root window's background.
#pragma once

#include <string>

namespace platform::posix {

// Shows the picture file at path on the root window of $DISPLAY, tiled over the whole root
// from its top left corner, or centred on black on each monitor (RandR's; the whole root
// where there are none). false when there is no picture, no display, or the server refused.
bool ShowOnXRoot(const std::string& path, bool tiled);

}  // namespace platform::posix
