#include "wallpaper/orientation.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "base/failure.h"

namespace wallpaper {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShort = 3;

// Reads TIFF numbers in the byte order the header names.
struct Tiff {
  const std::uint8_t* data;
  std::size_t size;
  bool big_endian;
  bool Has(std::size_t at, std::size_t n) const { return at <= size && n <= size - at; }
  std::uint16_t U16(std::size_t at) const {
    return big_endian ? static_cast<std::uint16_t>(data[at] << 8 | data[at + 1])
                      : static_cast<std::uint16_t>(data[at + 1] << 8 | data[at]);
  }
  std::uint32_t U32(std::size_t at) const {
    return big_endian ? std::uint32_t{U16(at)} << 16 | U16(at + 2)
                      : std::uint32_t{U16(at + 2)} << 16 | U16(at);
  }
};

}  // namespace

int TiffOrientation(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  Tiff t{data, size, false};
  if (data[0] == 'M' && data[1] == 'M') {
    t.big_endian = true;
  } else if (data[0] != 'I' || data[1] != 'I') {
    return 0;
  }
  if (t.U16(2) != 42) return 0;
  const std::uint32_t ifd = t.U32(4);
  if (!t.Has(ifd, 2)) return 0;
  const std::uint16_t count = t.U16(ifd);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + std::size_t{i} * 12;
    if (!t.Has(entry, 12)) return 0;
    if (t.U16(entry) != kOrientationTag) continue;
    if (t.U16(entry + 2) != kShort || t.U32(entry + 4) != 1) return 0;
    const std::uint16_t value = t.U16(entry + 8);  // a short sits first in the value field
    return value >= 1 && value <= 8 ? value : 0;
  }
  return 0;
}

int ExifOrientation(const std::uint8_t* jpeg, std::size_t size) {
  if (size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return 0;
  std::size_t at = 2;
  while (at + 4 <= size) {
    if (jpeg[at] != 0xFF) return 0;
    const std::uint8_t marker = jpeg[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 0;  // the first scan, or the end
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;  // no length
      continue;
    }
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (length < 2 || length > size - at - 2) return 0;
    const std::uint8_t* payload = jpeg + at + 4;
    const std::size_t payload_size = length - 2;
    constexpr std::string_view kExif("Exif\0\0", 6);
    if (marker == 0xE1 && payload_size >= kExif.size() &&
        std::memcmp(payload, kExif.data(), kExif.size()) == 0) {
      return TiffOrientation(payload + kExif.size(), payload_size - kExif.size());
    }
    at += 2 + length;
  }
  return 0;
}

bmp::Bitmap Upright(bmp::Bitmap bitmap, int orientation) {
  if (orientation < 2 || orientation > 8 || bitmap.empty || bitmap.compression != bmp::kBiRgb ||
      (bitmap.bit_count != 8 && bitmap.bit_count != 24) || bitmap.retained) {
    return bitmap;
  }
  const int w = bitmap.width < 0 ? -bitmap.width : bitmap.width;
  const int h = bitmap.height < 0 ? -bitmap.height : bitmap.height;
  const bool top_down = bitmap.height < 0;
  const std::size_t bytes = bitmap.bit_count / 8;
  const bool turned = orientation >= 5;  // width and height change places
  const int ow = turned ? h : w, oh = turned ? w : h;
  const auto in_stride = static_cast<std::size_t>(bmp::Stride(w, bitmap.bit_count));
  // Turned, the rows' padding differs: the same bound as the decoder's holds.
  const std::uint64_t out_size = bmp::Stride(ow, bitmap.bit_count) * static_cast<std::uint64_t>(oh);
  if (out_size > bmp::kMaxPixelBytes) throw base::OutOfResources();
  const auto out_stride = static_cast<std::size_t>(bmp::Stride(ow, bitmap.bit_count));
  bmp::PixelBuffer out(static_cast<std::size_t>(out_size));
  // Rows counted from the top.
  auto in_row = [&](int y) {
    return bitmap.pixels.data() + static_cast<std::size_t>(top_down ? y : h - 1 - y) * in_stride;
  };
  for (int y = 0; y < oh; ++y) {
    std::uint8_t* row = out.data() + static_cast<std::size_t>(oh - 1 - y) * out_stride;
    for (int x = 0; x < ow; ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          sx = y;
          sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        case 8:
          sx = w - 1 - y;
          sy = x;
          break;
      }
      std::memcpy(row + static_cast<std::size_t>(x) * bytes,
                  in_row(sy) + static_cast<std::size_t>(sx) * bytes, bytes);
    }
    // The row's alignment bytes.
    std::memset(row + static_cast<std::size_t>(ow) * bytes, 0,
                out_stride - static_cast<std::size_t>(ow) * bytes);
  }
  bitmap.width = ow;
  bitmap.height = oh;  // bottom row first
  if (turned) std::swap(bitmap.x_pels_per_meter, bitmap.y_pels_per_meter);
  bitmap.pixels = std::move(out);
  return bitmap;
}

}  // namespace wallpaper
