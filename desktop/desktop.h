// Desktop registration: the tiling choice and the wallpaper file recorded in the current
// user's desktop settings, and the wallpaper shown on the running desktop.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace desktop {

// The message of a desktop value that cannot be set.
inline constexpr std::string_view kSetFailed = "'%s' の設定に失敗しました";

// Opens the desktop settings and sets "TileWallpaper" to tile_wall, then "Wallpaper" to
// save_file, both as they are. Raises Failure kRegistry naming the value that could not be
// set, with the system's reason; settings that cannot be opened fail the first value with the
// open's reason. A value set before the failure stays set. Then, once both are set, the
// running desktop's own settings are told too (save_file laid out as placement says), where it
// has them; that cannot fail.
void RecordWallpaper(platform::Desktop& desktop, const std::string& tile_wall,
                     const std::string& save_file, platform::Placement placement);

// Shows save_file on the running desktop now, laid out as placement says. Whether the desktop
// took it does not change the run's outcome.
void ShowWallpaper(platform::Desktop& desktop, const std::string& save_file,
                   platform::Placement placement);

}  // namespace desktop
