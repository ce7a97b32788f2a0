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

inline constexpr std::string_view kShownFileName = "Solvane.shown";

struct Settings {
  std::string save_file;
  std::string image_dir;
  std::string tile_wall;
  bool apply = false;
  // How the desktop lays the picture out, decided once from the values above.
  platform::Placement placement = platform::Placement::kCentre;
  // Keys that are read and never written: without them a run is as it always was.
  std::string extensions;   // "Extensions": the extensions to pick from; "" the default three
  bool subfolders = false;  // "Subfolders": the folders below image_dir too
  bool no_repeat = false;   // "NoRepeat": every picture once before any comes again
  std::string file;         // the settings file's full path
};

// Reads the four settings (defaults built from the program's folder) and the keys never
// written, then writes the four back. A refused write raises Failure kGeneral "<path>
// に書き込めません" with the system's reason; the values written before it stay written.
Settings LoadSettings(platform::ProgramLocation& program, platform::ProfileFiles& profiles);

// The placement a TileWallpaper text asks for: tiled for exactly "1", as the desktop reads it;
// centred for anything else.
platform::Placement PlacementOfTileWall(std::string_view tile_wall);

// The integer conversion of the profile's Boolean values: leading spaces, then a decimal
// number with an optional sign, or a 32-bit hexadecimal one after "$", "0x", "0X", "x" or "X";
// nothing else, and nothing after it.
std::optional<std::int32_t> ParseInteger(std::string_view text);

}  // namespace settings
