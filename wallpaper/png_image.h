// PNG files, decoded with libspng into the wallpaper bitmap.
#pragma once

#include "bmp/bitmap.h"
#include "platform/platform.h"
#include "wallpaper/picture_rows.h"
#include "wallpaper/reader.h"

namespace wallpaper {

// The largest width or height libspng is allowed to take, and what it may hold of a file's
// other chunks: far above any wallpaper, far below what a small file could make it allocate.
inline constexpr std::uint32_t kMaxPngSide = 1u << 20;
inline constexpr std::size_t kMaxPngChunkBytes = std::size_t{16} << 20;

// Decodes the PNG file from its current position into a 24-bit bitmap: every colour type
// and bit depth, interlaced or not; transparency (alpha or tRNS) composited over black;
// gamma and colour profiles ignored; 16-bit samples rounded to 8 bits. A file libspng
// refuses (damaged, cut short, a bad CRC), or a picture above bmp::kMaxPixelBytes (an
// interlaced one also when its decoded rows at 4 or 8 bytes a pixel are), raises
// DecoderError "PNG エラー #%d" with libspng's code and text; OutOfResources when the pixel
// buffer cannot be had. The rows are the ones PngReader's pictures write.
bmp::Bitmap ReadPng(base::ReadableFile& file);

// The reader of PNG files. Loading reads the header and every chunk before the pixels, which
// libspng checks, and refuses the picture as ReadPng would for what they show; the rows are
// then decoded one at a time straight into the wallpaper bitmap (an interlaced picture's once
// its last pass is in), and a refusal met on the way is an invalid picture still
// (LoadedPicture::DecodingIsLoading). Quantized whole, as QuantizeTo236 does it. The header:
// the signature and the IHDR chunk's width and height (1 to 2^31 - 1 each), its CRC unchecked.
const PictureReader& PngReader();

}  // namespace wallpaper
