// A picture laid out at a screen's size by the program itself, for the desktops that lay a
// picture out in fewer ways than Style names (COSMIC has no centre and no tile; pcmanfm-qt
// before 1.4 takes no layout from another program): a BMP file of the screen's size with the
// picture where the bare X root would show it, which the desktop then shows as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktops/desktop.h"

namespace desktops {

// Writes out, replacing it atomically: a 24-bit BMP of width x height, black, with the picture
// file at path laid out by placement (where layout::Place lands it) on each of areas
// (rectangles inside it; the whole picture where there are none): centred, stretched, fitted or
// filling each area; tiled over the whole from its top left corner (WriteTiledBitmap); or,
// spanned, filling the areas' bounding box. false when the
// picture cannot be read, width x height is no size a bitmap may have, or out cannot be
// written.
bool WriteLaidOutPicture(const std::string& path, Placement placement, int width, int height,
                         std::vector<Rect> areas, const std::string& out);

// Where a copy of bitmap laid out for tag goes: beside it, hidden, named after it and tag
// ("/d/.Solvane Wallpaper.bmp.DP-1.bmp"); characters of tag other than ASCII letters, digits,
// '-', '_' and '.' become '_'.
std::string LaidOutPath(const std::string& bitmap, std::string_view tag);

}  // namespace desktops
