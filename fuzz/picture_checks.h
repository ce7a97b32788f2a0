// The checks png_fuzz and webp_fuzz make of a decoded picture.
#pragma once

#include <optional>
#include <utility>

#include "bmp/bmp.h"
#include "fuzz/fuzz_support.h"
#include "base/failure.h"
#include "wallpaper/picture_rows.h"
#include "wallpaper/reader.h"

namespace fuzz {

// header: what the format's reader reads of the file's header, which gives the decoded size
// where it gives one at all; always_header: a decoded picture always has it.
template <typename Decode>
void CheckDecoded(Decode&& decode, bool quantize, std::optional<wallpaper::PictureHeader> header,
                  bool always_header) {
  bmp::Bitmap bitmap;
  try {
    bitmap = decode();
  } catch (const base::Failure& f) {
    // Absorbed by the run (an empty wallpaper), or the end of the run for a picture that
    // cannot be held.
    if (!f.IsInvalidPicture() && f.kind() != base::FailureKind::kOutOfResources &&
        !f.IsStreamFailure()) {
      throw;
    }
    return;
  }
  FUZZ_CHECK(!bitmap.empty && bitmap.bit_count == 24 && bitmap.colour_table.empty());
  FUZZ_CHECK(bitmap.width > 0 && bitmap.height > 0);
  FUZZ_CHECK(header.has_value() || !always_header);
  if (header) {
    FUZZ_CHECK(header->width == static_cast<std::uint32_t>(bitmap.width) &&
               header->height == static_cast<std::uint32_t>(bitmap.height));
  }
  FUZZ_CHECK(bitmap.pixels.size() == bmp::Stride(bitmap.width, 24) * std::uint64_t(bitmap.height));
  const std::size_t stride = bmp::Stride(bitmap.width, 24);
  for (std::size_t row = 0; row < std::size_t(bitmap.height); ++row) {
    for (std::size_t i = std::size_t(bitmap.width) * 3; i < stride; ++i) {
      FUZZ_CHECK(bitmap.pixels[row * stride + i] == 0);
    }
  }
  if (quantize) bitmap = wallpaper::QuantizeTo236(bitmap);
  MemoryWritable out;
  bmp::WriteBmp(bitmap, out);
  bmp::Bitmap again = bmp::ReadBmp(out.bytes);
  FUZZ_CHECK(again.width == bitmap.width && again.height == bitmap.height);
  FUZZ_CHECK(again.bit_count == bitmap.bit_count && again.pixels == bitmap.pixels);
}

}  // namespace fuzz
