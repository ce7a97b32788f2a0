// Desktop registration: the tiling choice and the wallpaper file recorded in the current
// user's desktop settings.
#pragma once

#include <string>

#include "platform/platform.h"

namespace desktop {

// The desktop key, as the desktop settings name it.
inline constexpr char kDesktopKey[] = "\\Control Panel\\Desktop";

// Writes "TileWallpaper" := tile_wall, then "Wallpaper" := save_file, both REG_SZ and both
// unchanged, into the desktop key. Raises ERegistryException naming the value that could not
// be set; a value written before the failure stays written.
void WriteDesktopSettings(const std::string& tile_wall, const std::string& save_file,
                          platform::Registry& registry);

}  // namespace desktop
