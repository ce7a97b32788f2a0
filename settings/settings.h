// The settings file "Solvane.ini" beside the executable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "layout/layout.h"
#include "platform/platform.h"

namespace settings {

inline constexpr std::string_view kFileName = "Solvane.ini";
inline constexpr std::string_view kSection = "Images";

// The message of a settings file that refuses a value.
inline constexpr std::string_view kCannotWrite = "%s に書き込めません";

// The message of a run that cannot know its own folder, so that it knows no settings file.
inline constexpr std::string_view kNoProgramFolder = "実行ファイルのフォルダがわかりません";

inline constexpr std::string_view kShownFileName = "Solvane.shown";

// The percentages "MinSize" takes.
inline constexpr int kMinSizeLow = 1, kMinSizeHigh = 1000;

// The words "Style" takes, for the warning about any other.
inline constexpr std::string_view kStyleWords = "center, centre, tile, stretch, fit, fill, span";

struct Settings {
  std::string save_file;
  std::string image_dir;
  std::string tile_wall;
  bool apply = false;
  // "Style", read and never written: the placement it names, or nullopt when it is absent,
  // empty or names none.
  std::optional<layout::Placement> style;
  // A "Style" text that names no placement, as read; nullopt when there is none such.
  std::optional<std::string> unknown_style;
  // "Upright", read as "Apply" is and never written: photos turned as their EXIF data says.
  bool upright = false;
  // How the desktop lays the picture out, decided once from the values above: the Style,
  // else TileWall.
  layout::Placement placement = layout::Placement::kCentre;
  // Keys that are read and never written: without them a run is as it always was.
  std::string extensions;    // "Extensions": the extensions to pick from; "" the default three
  bool subfolders = false;   // "Subfolders": the folders below image_dir too
  bool no_repeat = false;    // "NoRepeat": every picture once before any comes again
  bool per_monitor = false;  // "PerMonitor": a picture of its own for each monitor
  bool lock_screen = false;  // "LockScreen": the lock screen (and login screen) shows it too
  std::string file;          // the settings file's full path
  // "MatchShape", read as "Apply" is: each monitor prefers a picture of its own shape.
  bool match_shape = false;
  // "MinSize": the share of its monitor's width and height, in percent (kMinSizeLow to
  // kMinSizeHigh), that a picture must reach to be preferred; 0 when absent or refused.
  int min_size = 0;
  // A "MinSize" text that is no such percentage, as read; nullopt when there is none such
  // (absent or blank).
  std::optional<std::string> refused_min_size;
};

// Reads the four settings (defaults built from the program's folder) and the keys never
// written ("Style", "Upright", "Extensions", "Subfolders", "NoRepeat", "PerMonitor",
// "LockScreen", "MatchShape", "MinSize"), then writes the four back. A refused write raises
// Failure kGeneral "<path> に書き込めません" with the system's reason; the values written before
// it stay written. A program whose folder the system cannot tell raises Failure kGeneral
// kNoProgramFolder before anything is read or written: the current folder is no stand-in, as
// it may be anyone's.
Settings LoadSettings(platform::ProgramLocation& program, platform::ProfileFiles& profiles);

// The one line that tells of a MinSize text that is no percentage it takes.
std::string RefusedMinSizeWarning(std::string_view text);

// The placement a TileWallpaper text asks for: tiled for exactly "1", as the desktop reads it;
// centred for anything else.
layout::Placement PlacementOfTileWall(std::string_view tile_wall);

// The placement a Style text names: "center" or "centre", "tile", "stretch", "fit", "fill" or
// "span", ASCII case ignored, blanks (spaces, tabs) around it left out; nullopt for any other
// text, the empty one included.
std::optional<layout::Placement> ParseStyle(std::string_view text);

// The one line that tells of a Style text that names no placement.
std::string UnknownStyleWarning(std::string_view text);

// The integer conversion of the profile's Boolean values: leading spaces, then a decimal
// number with an optional sign, or a 32-bit hexadecimal one after "$", "0x", "0X", "x" or "X";
// nothing else, and nothing after it.
std::optional<std::int32_t> ParseInteger(std::string_view text);

}  // namespace settings
