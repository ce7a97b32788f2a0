// Desktop registration: the tiling choice and the wallpaper file recorded in the current
// user's desktop settings, then in the running desktop's own.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktops/desktop.h"
#include "platform/platform.h"

namespace desktops {

// The message of a desktop value that cannot be set.
inline constexpr std::string_view kSetFailed = "'%s' の設定に失敗しました";

// Opens the desktop settings and sets "TileWallpaper" to tile_wall, then "Wallpaper" to
// save_file, both as they are. With a style, "TileWallpaper" is instead the style's (TileFor)
// and "WallpaperStyle" follows the two, the style's too (WallpaperStyleFor). Raises Failure
// kRegistry naming the value that could not be set, with the system's reason; settings that cannot
// be opened fail the first value with the open's reason. A value set before the failure stays set.
// Then, once both are set, the running desktop's own settings are told too (save_file laid out as
// placement says), where it has them; that cannot fail.
void RecordWallpaper(platform::Desktop& settings, Desktop& desktop, const std::string& tile_wall,
                     const std::string& save_file, layout::Placement placement,
                     std::optional<layout::Placement> style);

// The same desktop values, "Wallpaper" naming paths[0], the first monitor's; then the running
// desktop's own settings are told paths[i] for layout.monitors[i] (Desktop::RecordEach), which
// cannot fail.
void RecordEach(platform::Desktop& settings, Desktop& desktop, const std::string& tile_wall,
                const layout::MonitorLayout& layout, std::span<const std::string> paths,
                layout::Placement placement, std::optional<layout::Placement> style);

// The desktop values of a style, as Windows reads them: "TileWallpaper" "1" for tile, else
// "0"; "WallpaperStyle" "0" centre and tile, "2" stretch, "6" fit, "10" fill (Windows 7 on),
// "22" span (Windows 8 on).
std::string_view TileFor(layout::Placement style);
std::string_view WallpaperStyleFor(layout::Placement style);

}  // namespace desktops
