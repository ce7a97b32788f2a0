// Photos stored on their side: the EXIF Orientation tag of a JPEG file, and the turn and mirror
// that make a bitmap stand upright.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bmp/bitmap.h"

namespace wallpaper {

// The Orientation (TIFF tag 0x0112) of the first APP1 "Exif" segment before the file's first
// scan: 1 to 8, or 0 when there is none or it cannot be read.
int ExifOrientation(const std::uint8_t* jpeg, std::size_t size);

// The Orientation of the first IFD of TIFF data (an Exif block from its byte-order mark on):
// 1 to 8, or 0 when there is none or it cannot be read.
int TiffOrientation(const std::uint8_t* tiff, std::size_t size);

// The bitmap as orientation says it is to be shown (2 mirrored left to right, 3 turned half
// round, 4 mirrored top to bottom, 5 mirrored along its diagonal, 6 turned a quarter clockwise,
// 7 mirrored along its other diagonal, 8 turned a quarter anticlockwise), the rows bottom-up
// as before; any other orientation, or a bitmap other than an uncompressed one of 8 or 24 bits
// a pixel, unchanged. Raises OutOfResources when the turned rows would be above
// bmp::kMaxPixelBytes.
bmp::Bitmap Upright(bmp::Bitmap bitmap, int orientation);

}  // namespace wallpaper
