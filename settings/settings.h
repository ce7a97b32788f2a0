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

struct Settings {
  std::string SaveFile;
  std::string ImgDir;
  std::string TileWall;
  bool Apply = false;
};

// Reads the four settings (defaults built from the executable folder), then writes all four
// back. A refused write raises Exception "<path> に書き込めません".
Settings LoadSettings(platform::ExecutablePath& executable, platform::ProfileFiles& profiles);

// The integer conversion of the profile's Boolean values: leading spaces, then a decimal
// number with an optional sign, or a 32-bit hexadecimal one after "$", "0x", "0X", "x" or "X";
// nothing else, and nothing after it.
std::optional<std::int32_t> ParseInteger(std::string_view text);

}  // namespace settings
