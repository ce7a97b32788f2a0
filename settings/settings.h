// The settings file "Solvane.ini" beside the executable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace settings {

inline constexpr std::string_view kFileName = "Solvane.ini";
inline constexpr std::string_view kSection = "Images";

// The message of a settings file that refuses a value.
inline constexpr std::string_view kCannotWrite = "%s に書き込めません";

struct Settings {
  std::string save_file;
  std::string image_dir;
  std::string tile_wall;
  bool apply = false;
  // How the desktop lays the picture out, decided once from the values above.
  platform::Placement placement = platform::Placement::kCentre;
};

// Reads the four settings (defaults built from the program's folder), then writes all four
// back. A refused write raises Failure kGeneral "<path> に書き込めません" with the system's
// reason; the values written before it stay written.
Settings LoadSettings(platform::ProgramLocation& program, platform::ProfileFiles& profiles);

// The placement a TileWallpaper text asks for: tiled for exactly "1", as the desktop reads it;
// centred for anything else.
platform::Placement PlacementOfTileWall(std::string_view tile_wall);

// The integer conversion of the profile's Boolean values: leading spaces, then a decimal
// number with an optional sign, or a 32-bit hexadecimal one after "$", "0x", "0X", "x" or "X";
// nothing else, and nothing after it.
std::optional<std::int32_t> ParseInteger(std::string_view text);

}  // namespace settings
