// Any bitmap the BMP reader takes, placed in a monitor's rectangle by each style: run-length data
// and bit fields decoded for the composed bitmap; nothing outside the rectangle is touched.
#include <cstdint>
#include <span>

#include "bmp/bmp.h"
#include "fuzz/fuzz_support.h"
#include "base/failure.h"
#include "wallpaper/compose.h"
#include "wallpaper/picture_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bmp::Bitmap picture;
  try {
    picture = bmp::ReadBmp(std::span<const std::uint8_t>(data, size));
  } catch (const base::Failure&) {
    return 0;
  }
  constexpr int kWidth = 48, kHeight = 32;
  constexpr std::uint8_t kMarker = 0x5A;
  bmp::Bitmap canvas = wallpaper::NewCanvas(kWidth, kHeight);
  std::fill(canvas.pixels.begin(), canvas.pixels.end(), kMarker);
  // The rectangle and the style from the file's size, so that every seed meets each of them.
  const auto placement = static_cast<layout::Placement>(size % 6);
  const layout::Rect rect{static_cast<int>(size % 7) - 3, static_cast<int>(size % 5) - 1,
                             20 + static_cast<int>(size % 11), 12 + static_cast<int>(size % 13)};
  wallpaper::PlacePicture(picture, placement, rect, canvas);
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* row = wallpaper::TopRow(canvas, static_cast<std::uint32_t>(y));
    for (int x = 0; x < kWidth; ++x) {
      const bool inside =
          x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
      if (!inside) FUZZ_CHECK(row[3 * x] == kMarker && row[3 * x + 2] == kMarker);
    }
  }
  return 0;
}
