// What the PNG and WebP decoders share: the 24-bit bitmap they decode into, alpha composited
// over black, the 8-bit form of such a bitmap for a display of 256 colours or fewer, and the
// picture their readers load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "bmp/bitmap.h"
#include "base/failure.h"
#include "base/files.h"
#include "wallpaper/reader.h"

namespace wallpaper {

namespace messages {
inline constexpr std::string_view kPngError = "PNG エラー #%d";
inline constexpr std::string_view kWebpError = "WebP エラー #%d";
inline constexpr std::string_view kHeifError = "HEIF エラー #%d";
inline constexpr std::string_view kAvifError = "AVIF エラー #%d";
inline constexpr std::string_view kJxlError = "JPEG XL エラー #%d";
}  // namespace messages

// A picture library refused the file: an invalid picture, code being the library's own.
SOLVANE_THROW_SITE base::Failure DecoderError(std::string_view message, int code,
                                                  std::string reason = {}) {
  return base::Failure(base::FailureKind::kDecoder,
                           base::Substitute(message, std::to_string(code)), std::move(reason));
}

// The file's bytes in memory, read from its start, for a library that decodes from memory: *size
// of them. Raises MemoryStreamError when they cannot be held, ReadError when the file gives
// fewer bytes than its Size().
std::unique_ptr<std::uint8_t[]> ReadAll(base::ReadableFile& file, std::size_t* size);

// Whether a 24-bit bitmap of width x height stays within bmp::kMaxPixelBytes.
bool FitsPixelBound(std::uint64_t width, std::uint64_t height, unsigned bytes_per_pixel = 3);

// A 24-bit bitmap (info header, bottom row first) whose pixel buffer is allocated, unwritten.
// Raises OutOfResources when it cannot be had; the caller has checked FitsPixelBound.
bmp::Bitmap NewBgrBitmap(std::uint32_t width, std::uint32_t height);

// Row y of the picture counted from its top.
inline std::uint8_t* TopRow(bmp::Bitmap& bitmap, std::uint32_t y) {
  const std::uint64_t stride = bmp::Stride(bitmap.width, bitmap.bit_count);
  return bitmap.pixels.data() + (static_cast<std::uint64_t>(bitmap.height) - 1 - y) * stride;
}

// Blue, green, red from one row of red, green, blue, alpha (8 bits each), alpha composited
// over black: each colour times alpha / 255, rounded. The row's padding is zeroed.
void CompositeRgba8(const std::uint8_t* rgba, std::uint32_t width, std::uint8_t* bgr,
                    std::size_t padding);
// The same from 16-bit samples (most significant byte first as the library gives them in
// host order): composited at 16 bits, then rounded to 8.
void CompositeRgba16(const std::uint16_t* rgba, std::uint32_t width, std::uint8_t* bgr,
                     std::size_t padding);
// From blue, green, red, alpha.
void CompositeBgra8(const std::uint8_t* bgra, std::uint32_t width, std::uint8_t* bgr,
                    std::size_t padding);

// The 8-bit form of a 24-bit bitmap for a display of 256 colours or fewer: 236 colours (a
// 6 x 6 x 6 cube and 20 more greys) in a 256-entry table, Floyd-Steinberg dithered.
bmp::Bitmap QuantizeTo236(const bmp::Bitmap& bgr);

// A picture decoded whole while it was loaded, so that whatever its library finds wrong with
// the file is the invalid picture the load stage gets over. Like a JPEG's, its colours go to
// 236 on a screen of 256 or fewer.
class DecodedPicture : public LoadedPicture {
 public:
  // orientation: an EXIF Orientation that the format keeps beside its pixels (a HEIF file
  // without turns of its own), for Upright.
  explicit DecodedPicture(bmp::Bitmap bitmap, int orientation = 0)
      : bitmap_(std::move(bitmap)), orientation_(orientation) {}
  int orientation() const override { return orientation_; }
  bmp::Bitmap Whole(bool quantize_all) && override {
    bmp::Bitmap decoded = std::move(bitmap_);
    if (!quantize_all) return decoded;
    return QuantizeTo236(decoded);  // the 24-bit pixels go once it is made
  }

 private:
  bmp::Bitmap bitmap_;  // 24 bits
  int orientation_;
};

}  // namespace wallpaper
