#include "wallpaper/picture_rows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace wallpaper {

namespace {

inline std::uint8_t Over8(unsigned c, unsigned a) {
  return static_cast<std::uint8_t>((c * a + 127) / 255);
}
inline std::uint8_t Over16(std::uint32_t c, std::uint32_t a) {
  const std::uint32_t mixed =
      static_cast<std::uint32_t>((static_cast<std::uint64_t>(c) * a + 32767) / 65535);
  return static_cast<std::uint8_t>((mixed * 255 + 32767) / 65535);
}

// The cube's six levels and the greys between them.
constexpr int kCubeLevels = 6;
constexpr int kCube = kCubeLevels * kCubeLevels * kCubeLevels;  // 216
constexpr int kExtraGreys = 20;

}  // namespace

std::unique_ptr<std::uint8_t[]> ReadAll(base::ReadableFile& file, std::size_t* size) {
  const std::uint64_t left = file.Size();
  if (left > std::numeric_limits<std::size_t>::max()) throw base::MemoryStreamError();
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[left == 0 ? 1 : left]);
  if (!bytes) throw base::MemoryStreamError();
  std::size_t done = 0;
  while (done < left) {
    const std::size_t n = file.Read(bytes.get() + done, static_cast<std::size_t>(left) - done);
    if (n == 0) throw base::ReadError();
    done += n;
  }
  *size = done;
  return bytes;
}

bool FitsPixelBound(std::uint64_t width, std::uint64_t height, unsigned bytes_per_pixel) {
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
  const std::uint64_t stride = ((width * bytes_per_pixel + 3) / 4) * 4;
  return stride <= bmp::kMaxPixelBytes / height;
}

bmp::Bitmap NewBgrBitmap(std::uint32_t width, std::uint32_t height) {
  bmp::Bitmap bitmap;
  bitmap.empty = false;
  bitmap.header_kind = bmp::HeaderKind::kInfo;
  bitmap.width = static_cast<std::int32_t>(width);
  bitmap.height = static_cast<std::int32_t>(height);
  bitmap.bit_count = 24;
  bitmap.compression = bmp::kBiRgb;
  try {
    bitmap.pixels.resize(static_cast<std::size_t>(bmp::Stride(width, 24) * height));
  } catch (const std::bad_alloc&) {
    throw base::OutOfResources();
  }
  return bitmap;
}

void CompositeRgba8(const std::uint8_t* rgba, std::uint32_t width, std::uint8_t* bgr,
                    std::size_t padding) {
  for (std::uint32_t x = 0; x < width; ++x, rgba += 4, bgr += 3) {
    bgr[0] = Over8(rgba[2], rgba[3]);
    bgr[1] = Over8(rgba[1], rgba[3]);
    bgr[2] = Over8(rgba[0], rgba[3]);
  }
  std::memset(bgr, 0, padding);
}

void CompositeRgba16(const std::uint16_t* rgba, std::uint32_t width, std::uint8_t* bgr,
                     std::size_t padding) {
  for (std::uint32_t x = 0; x < width; ++x, rgba += 4, bgr += 3) {
    bgr[0] = Over16(rgba[2], rgba[3]);
    bgr[1] = Over16(rgba[1], rgba[3]);
    bgr[2] = Over16(rgba[0], rgba[3]);
  }
  std::memset(bgr, 0, padding);
}

void CompositeBgra8(const std::uint8_t* bgra, std::uint32_t width, std::uint8_t* bgr,
                    std::size_t padding) {
  for (std::uint32_t x = 0; x < width; ++x, bgra += 4, bgr += 3) {
    bgr[0] = Over8(bgra[0], bgra[3]);
    bgr[1] = Over8(bgra[1], bgra[3]);
    bgr[2] = Over8(bgra[2], bgra[3]);
  }
  std::memset(bgr, 0, padding);
}

bmp::Bitmap QuantizeTo236(const bmp::Bitmap& source) {
  bmp::Bitmap out;
  out.empty = false;
  out.header_kind = bmp::HeaderKind::kInfo;
  out.width = source.width;
  out.height = source.height;
  out.bit_count = 8;
  out.compression = bmp::kBiRgb;
  out.colour_table.resize(bmp::kMaxTableEntries);
  // Entries 0..215 the cube (red slowest), 216..235 the greys between the cube's own.
  std::vector<int> grey_levels;
  for (int i = 0; i < kCube; ++i) {
    bmp::RgbQuad& q = out.colour_table[static_cast<std::size_t>(i)];
    q.red = static_cast<std::uint8_t>(i / 36 * 51);
    q.green = static_cast<std::uint8_t>(i / 6 % 6 * 51);
    q.blue = static_cast<std::uint8_t>(i % 6 * 51);
  }
  for (int n = 0; n < kExtraGreys; ++n) {
    // Spread evenly between black and white, none of them a grey of the cube.
    const int g = (2 * n + 1) * 255 / (2 * kExtraGreys);
    bmp::RgbQuad& q = out.colour_table[static_cast<std::size_t>(kCube + n)];
    q.red = q.green = q.blue = static_cast<std::uint8_t>(g);
    grey_levels.push_back(g);
  }
  const std::uint32_t w = static_cast<std::uint32_t>(source.width);
  const std::uint32_t h =
      static_cast<std::uint32_t>(source.height < 0 ? -source.height : source.height);
  const std::uint64_t in_stride = bmp::Stride(source.width, 24);
  const std::uint64_t out_stride = bmp::Stride(source.width, 8);
  try {
    out.pixels.resize(static_cast<std::size_t>(out_stride * h));
  } catch (const std::bad_alloc&) {
    throw base::OutOfResources();
  }
  // Errors carried to this row and the next, per channel, with a pixel of margin each side.
  std::vector<int> here((w + 2) * 3, 0), next((w + 2) * 3, 0);
  for (std::uint32_t row = 0; row < h; ++row) {
    const std::uint8_t* in = source.pixels.data() + row * in_stride;
    std::uint8_t* o = out.pixels.data() + row * out_stride;
    std::fill(next.begin(), next.end(), 0);
    for (std::uint32_t x = 0; x < w; ++x) {
      int want[3];
      for (int c = 0; c < 3; ++c) {
        want[c] = std::clamp(in[x * 3 + static_cast<std::uint32_t>(c)] +
                                 here[(x + 1) * 3 + static_cast<std::uint32_t>(c)] / 16,
                             0, 255);
      }
      // The nearest cube colour, and for near-greys the nearest grey.
      int level[3];
      for (int c = 0; c < 3; ++c) level[c] = (want[c] + 25) / 51;
      int index = level[2] * 36 + level[1] * 6 + level[0];  // want is blue, green, red
      int got[3] = {level[0] * 51, level[1] * 51, level[2] * 51};
      auto distance = [&](const int* v) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += (want[c] - v[c]) * (want[c] - v[c]);
        return d;
      };
      const int mean = (want[0] + want[1] + want[2]) / 3;
      for (std::size_t g = 0; g < grey_levels.size(); ++g) {
        const int v[3] = {grey_levels[g], grey_levels[g], grey_levels[g]};
        if (std::abs(grey_levels[g] - mean) <= 13 && distance(v) < distance(got)) {
          index = kCube + static_cast<int>(g);
          got[0] = got[1] = got[2] = grey_levels[g];
        }
      }
      o[x] = static_cast<std::uint8_t>(index);
      for (int c = 0; c < 3; ++c) {
        const int e = want[c] - got[c];
        const std::size_t at = (x + 1) * 3 + static_cast<std::size_t>(c);
        here[at + 3] += e * 7;
        next[at - 3] += e * 3;
        next[at] += e * 5;
        next[at + 3] += e;
      }
    }
    std::memset(o + w, 0, static_cast<std::size_t>(out_stride - w));
    std::swap(here, next);
  }
  return out;
}

}  // namespace wallpaper
