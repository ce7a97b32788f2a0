// BMP files, read by bmp::ReadBmp: the wallpaper step's reader of them.
#pragma once

#include "wallpaper/reader.h"

namespace wallpaper {

// Loads the whole file as bmp::ReadBmp reads it (0 bytes: the empty bitmap); its pixels are
// written as they are, never quantized. The header: bmp::ReadBmpHeader's size, for a width of
// at least 1 and some rows.
const PictureReader& BmpReader();

}  // namespace wallpaper
