// Reading BMP files into bitmaps and writing bitmaps as BMP files.
#pragma once

#include <cstdint>
#include <span>

#include "bmp/bitmap.h"
#include "platform/platform.h"

namespace bmp {

// Reads the whole file from its current position (its length is file.Size()). Raises
// EReadError or EInvalidGraphic.
TBitmap ReadBmp(platform::ReadableFile& file);
// The same for a file held in memory.
TBitmap ReadBmp(std::span<const std::uint8_t> bytes);

// Writes the bitmap as a BMP file: nothing for an empty bitmap. Raises EWriteError when a
// write stores fewer bytes than asked.
void WriteBmp(const TBitmap& bitmap, platform::WritableFile& out);

}  // namespace bmp
