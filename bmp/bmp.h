// Reading BMP files into bitmaps and writing bitmaps as BMP files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bmp/bitmap.h"
#include "base/failure.h"
#include "base/files.h"

namespace bmp {

namespace messages {
inline constexpr std::string_view kInvalidBitmap = "ビットマップイメージが不正です";
}  // namespace messages

// A file that is no BMP this reader takes: an invalid picture.
SOLVANE_THROW_SITE base::Failure InvalidBitmap() {
  return base::Failure(base::FailureKind::kInvalidGraphic,
                           std::string(messages::kInvalidBitmap));
}

// Reads the whole file from its current position (its length is file.Size()); 0 bytes give the
// empty bitmap. Raises base::ReadError when the file ends inside a header, the masks or the
// colour table, and InvalidBitmap for anything but "BM" and for headers from which no sound
// pixel buffer can be made: header sizes other than 12, 16, 40, 52, 56, 64, 108 and 124; planes
// other than 1; bit counts other than 1, 4, 8, 16, 24 and 32; a width below 1 or a height of 0;
// compressions other than RGB, RLE8 at 8 bits, RLE4 at 4 bits (both bottom row first) and bit
// fields at 16 or 32 bits; more than kMaxPixelBytes of pixels, or of run-length data.
Bitmap ReadBmp(base::ReadableFile& file);

// Writes the bitmap as a BMP file: nothing for an empty bitmap. Raises base::WriteError,
// with the file's reason, when a write is refused.
void WriteBmp(const Bitmap& bitmap, base::WritableFile& out);

}  // namespace bmp
