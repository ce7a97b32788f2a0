// A picture tiled into a bitmap of a screen's size, for a desktop that has no tiled mode of its
// own (Plasma from 6.6): it shows the bitmap as a plain picture, and the picture still tiles.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/posix/replace_file.h"

namespace desktops {

// out written as a 24-bit BMP file of width x height (through a new file renamed over it, kept
// as durability says), the picture of the BMP file at source repeated from its top left corner.
// Only the part of source that shows is read: straight from the file for uncompressed 24- and
// 8-bit rows (the bitmaps a run writes), whole through Imlib2 for any other kind. false, out
// left as it was, where source holds no picture they read, the size is none or larger than a
// bitmap may be, or out cannot be written.
bool WriteTiledBitmap(
    const std::string& source, int width, int height, const std::string& out,
    platform::posix::Durability durability = platform::posix::Durability::kUnsynced);

// The file a tiled bitmap of source at width x height goes to, beside it: source without its
// ".bmp" (any case), then " tiled WIDTHxHEIGHT.bmp".
std::string TiledBitmapName(const std::string& source, int width, int height);

// out written as a 24-bit BMP file of width x height, through a new file renamed over it and
// kept as durability says, from row(y): the y-th row from the top as the file holds it,
// bmp::Stride(width, 24) bytes of blue, green and red, or nullptr where it cannot be had.
// false, out left as it was, where the size is none or larger than a bitmap may be, a row is
// missing or out cannot be written.
bool WriteBitmapRows(const std::string& out, int width, int height,
                     platform::posix::Durability durability,
                     const std::function<const std::uint8_t*(int y)>& row);

}  // namespace desktops
