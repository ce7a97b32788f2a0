// HEIF (a phone's HEIC) and AVIF files, decoded with libheif into the wallpaper bitmap.
#pragma once

#include <cstdint>
#include <string_view>

#include "bmp/bitmap.h"
#include "platform/platform.h"
#include "wallpaper/picture_rows.h"
#include "wallpaper/reader.h"

namespace wallpaper {

// The largest width or height libheif is allowed to take, of the picture and of each image it
// is made of (a grid's tiles, which libheif and its decoders allocate as their coded streams
// declare them): the side of the largest square picture within bmp::kMaxPixelBytes, 18918 pixels
// (libheif's own default, 32768, would let one small tile make it allocate 1.5 GB).
constexpr int IntegerSquareRoot(std::uint64_t n) {
  std::uint64_t root = 0;
  while ((root + 1) * (root + 1) <= n) ++root;
  return static_cast<int>(root);
}
inline constexpr int kMaxHeifSide = IntegerSquareRoot(bmp::kMaxPixelBytes / 3);

// Reads the file into memory and decodes its primary image with libheif into a 24-bit bitmap:
// HEVC (libde265) or AV1 (dav1d) coded, 8 to 12 bits brought to 8 by libheif, a grid's tiles put
// together, its rotation, mirroring and cropping (irot, imir, clap) applied as heif-convert
// applies them; alpha composited over black. Thumbnails, depth maps and the other images of the
// file are left out. *exif_orientation: the Orientation of the primary image's Exif block where
// the file has no turn of its own (irot, imir), which then is the only one it keeps; 0 otherwise
// (an Exif Orientation beside HEIF's own turns is not applied twice). The primary image's size
// is checked against bmp::kMaxPixelBytes before decoding, at 4 bytes a pixel for one with alpha.
// Raises MemoryStreamError when the bytes cannot be held, ReadError when the file gives fewer
// bytes than its size, DecoderError with message ("HEIF エラー #%d" or "AVIF エラー #%d") and
// libheif's error code when libheif refuses the file or cannot be had (the Windows program
// without libheif.dll), or when the file's boxes do not give the size libheif reads from them
// (the readers' header) or hold a second meta box; OutOfResources when the pixel buffer cannot
// be had.
bmp::Bitmap ReadHeif(base::ReadableFile& file, std::string_view message,
                     int* exif_orientation = nullptr);

// The readers of HEIF files (.heic, .heif: HEVC coded) and of AVIF files (.avif: AV1 coded):
// ReadHeif while the file is loaded, the Exif Orientation for Upright as above. The header: the
// file type box, whose brands tell the two apart, and the primary image's size from the meta
// box (ispe), turned by its irot; nullopt for a cropped one (clap), whose size is libheif's
// arithmetic.
const PictureReader& HeifReader();
const PictureReader& AvifReader();

}  // namespace wallpaper
