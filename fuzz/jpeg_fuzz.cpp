// A JPEG file loaded and decoded as a run does it. The first byte chooses the display: bit 0
// set is a screen of 8 bits or fewer, on which every picture is quantized. The rest is the file.
#include <cstdint>
#include <optional>
#include <span>

#include "bmp/bmp.h"
#include "fuzz/fuzz_support.h"
#include "base/failure.h"
#include "wallpaper/jpeg_image.h"
#include "wallpaper/orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool quantize_all = (data[0] & 1) != 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  bmp::MemoryFile file(bytes);
  const std::optional<wallpaper::PictureHeader> header = wallpaper::JpegReader().read_header(bytes);

  std::optional<wallpaper::JpegImage> image;
  try {
    image = wallpaper::JpegImage::Load(file);
  } catch (const base::Failure& f) {
    if (!f.IsInvalidPicture()) throw;
    return 0;  // absorbed by the run: an empty wallpaper
  }
  const int orientation = image->orientation;
  FUZZ_CHECK(orientation >= 0 && orientation <= 8);
  bmp::Bitmap bitmap;
  try {
    bitmap = std::move(*image).Decode(quantize_all);
  } catch (const base::Failure& f) {
    // Both end the run.
    if (f.kind() != base::FailureKind::kJpeg &&
        f.kind() != base::FailureKind::kOutOfResources) {
      throw;
    }
    return 0;
  }

  FUZZ_CHECK(!bitmap.empty);
  FUZZ_CHECK(bitmap.header_kind == bmp::HeaderKind::kInfo);
  FUZZ_CHECK(bitmap.compression == bmp::kBiRgb);
  FUZZ_CHECK(bitmap.width > 0 && bitmap.height > 0);
  FUZZ_CHECK(!bitmap.retained);
  if (bitmap.bit_count == 8) {
    FUZZ_CHECK(bitmap.colour_table.size() == 256);
  } else {
    FUZZ_CHECK(bitmap.bit_count == 24 && !quantize_all && bitmap.colour_table.empty());
  }
  FUZZ_CHECK(bitmap.pixels.size() ==
             bmp::Stride(bitmap.width, bitmap.bit_count) * std::uint64_t(bitmap.height));
  // The JPEG reader's header, where it finds one (libjpeg takes some files it does not), gives
  // the decoded size and the orientation the load found.
  if (header) {
    FUZZ_CHECK(header->width == std::uint32_t(bitmap.width) &&
               header->height == std::uint32_t(bitmap.height));
    FUZZ_CHECK(header->orientation == orientation);
  }

  // Each row's alignment bytes are zero.
  const std::size_t stride = bmp::Stride(bitmap.width, bitmap.bit_count);
  const std::size_t used = std::size_t(bitmap.width) * (bitmap.bit_count / 8);
  for (std::size_t row = 0; row < std::size_t(bitmap.height); ++row) {
    for (std::size_t i = used; i < stride; ++i) FUZZ_CHECK(bitmap.pixels[row * stride + i] == 0);
  }

  // The wallpaper bitmap it becomes reads back to the same picture.
  fuzz::MemoryWritable out;
  bmp::WriteBmp(bitmap, out);
  bmp::Bitmap again = bmp::ReadBmp(out.bytes);
  FUZZ_CHECK(again.width == bitmap.width && again.height == bitmap.height);
  FUZZ_CHECK(again.bit_count == bitmap.bit_count && again.colour_table == bitmap.colour_table);
  FUZZ_CHECK(again.pixels == bitmap.pixels);

  // Turned upright as the EXIF data say, the picture keeps its pixels, its rows padded anew.
  if (orientation >= 2) {
    bmp::Bitmap turned;
    try {
      turned = wallpaper::Upright(bitmap, orientation);
    } catch (const base::Failure& f) {
      FUZZ_CHECK(f.kind() == base::FailureKind::kOutOfResources);
      return 0;
    }
    const bool swapped = orientation >= 5;
    FUZZ_CHECK(turned.width == (swapped ? bitmap.height : bitmap.width));
    FUZZ_CHECK(turned.height == (swapped ? bitmap.width : bitmap.height));
    FUZZ_CHECK(turned.pixels.size() ==
               bmp::Stride(turned.width, turned.bit_count) * std::uint64_t(turned.height));
    FUZZ_CHECK(turned.colour_table == bitmap.colour_table);
  }
  return 0;
}
