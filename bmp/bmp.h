// Reading BMP files into bitmaps and writing bitmaps as BMP files.
#pragma once

#include <cstdint>
#include <span>

#include "bmp/bitmap.h"
#include "platform/platform.h"

namespace bmp {

// Reads the whole file from its current position (its length is file.Size()); 0 bytes give the
// empty bitmap. Raises EReadError when the file ends inside a header, the masks or the colour
// table, and EInvalidGraphic for anything but "BM" and for headers from which no sound pixel
// buffer can be made: header sizes other than 12, 16, 40, 52, 56, 64, 108 and 124; planes other
// than 1; bit counts other than 1, 4, 8, 16, 24 and 32; a width below 1 or a height of 0;
// compressions other than RGB, RLE8 at 8 bits, RLE4 at 4 bits (both bottom row first) and bit
// fields at 16 or 32 bits; more than kMaxPixelBytes of pixels, or of run-length data.
TBitmap ReadBmp(platform::ReadableFile& file);
// The same for a file held in memory.
TBitmap ReadBmp(std::span<const std::uint8_t> bytes);

// Writes the bitmap as a BMP file: nothing for an empty bitmap. Raises EWriteError when a
// write stores fewer bytes than asked.
void WriteBmp(const TBitmap& bitmap, platform::WritableFile& out);

}  // namespace bmp
