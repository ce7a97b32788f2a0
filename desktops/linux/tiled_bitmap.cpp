#include "desktops/linux/tiled_bitmap.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bmp/bitmap.h"
#include "bmp/bmp_layout.h"
#include "desktops/linux/bitmap_part.h"
#include "formats/ascii.h"
#include "formats/little_endian.h"
#include "layout/layout.h"
#include "platform/posix/replace_file.h"
#include "platform/posix/unique_fd.h"

// X11 (through Imlib2) defines macros such as None, Status and Bool: after every other header.
// clang-format off
#include "desktops/linux/imlib_picture.h"
// clang-format on

namespace desktops {

namespace {

// Whether width x height is a size a 24-bit bitmap may have.
bool BitmapSize(int width, int height) {
  return width > 0 && height > 0 && width <= layout::kMaxCoordinate &&
         height <= layout::kMaxCoordinate &&
         bmp::Stride(width, 24) * static_cast<std::uint64_t>(height) <= bmp::kMaxPixelBytes;
}

// The top left w x h of a picture, each pixel as blue, green, red and a fourth byte, rows from
// the top.
struct Tile {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

bool ReadTile(const std::string& source, int width, int height, Tile* tile) {
  platform::posix::UniqueFd file(open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!file.ok() || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  BitmapPart part;
  const BitmapHeaders headers =
      ReadBitmapHeaders(file.get(), static_cast<std::uint64_t>(st.st_size), &part);
  if (headers == BitmapHeaders::kMalformed) return false;
  if (headers == BitmapHeaders::kRead) {
    tile->width = std::min(part.width, width);
    tile->height = std::min(part.height, height);
    tile->pixels.resize(std::size_t{4} * static_cast<std::size_t>(tile->width) *
                        static_cast<std::size_t>(tile->height));
    return part.Read(0, 0, tile->width, tile->height, tile->pixels.data(),
                     std::size_t{4} * static_cast<std::size_t>(tile->width));
  }
  ImlibImages images;
  if (images.Keep(LoadImlibPicture(source)) == nullptr) return false;
  const int w = imlib_image_get_width(), h = imlib_image_get_height();
  if (w <= 0 || h <= 0) return false;
  tile->width = std::min(w, width);
  tile->height = std::min(h, height);
  tile->pixels.resize(std::size_t{4} * static_cast<std::size_t>(tile->width) *
                      static_cast<std::size_t>(tile->height));
  // ARGB words: blue, green, red, alpha in memory on a little-endian machine.
  const DATA32* data = imlib_image_get_data_for_reading_only();
  for (int y = 0; y < tile->height; ++y) {
    for (int x = 0; x < tile->width; ++x) {
      const std::uint32_t argb = data[static_cast<std::size_t>(y) * w + x];
      formats::StoreLe32(&tile->pixels[4 * (static_cast<std::size_t>(y) * tile->width + x)],
                         argb & 0xffffff);
    }
  }
  return true;
}

}  // namespace

bool WriteTiledBitmap(const std::string& source, int width, int height, const std::string& out,
                      platform::posix::Durability durability) {
  if (!BitmapSize(width, height)) return false;
  Tile tile;
  if (!ReadTile(source, width, height, &tile) || tile.width <= 0 || tile.height <= 0) {
    return false;
  }
  // Each of the tile's rows made once, a whole row wide.
  const std::uint64_t stride = bmp::Stride(width, 24);
  std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(tile.height));
  for (int y = 0; y < tile.height; ++y) {
    std::vector<std::uint8_t>& row = rows[static_cast<std::size_t>(y)];
    row.assign(stride, 0);
    const std::uint8_t* from = &tile.pixels[4 * static_cast<std::size_t>(y) * tile.width];
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* pixel = from + 4 * (x % tile.width);
      std::memcpy(&row[3 * static_cast<std::size_t>(x)], pixel, 3);
    }
  }
  return WriteBitmapRows(out, width, height, durability, [&rows, &tile](int y) {
    return rows[static_cast<std::size_t>(y % tile.height)].data();
  });
}

bool WriteBitmapRows(const std::string& out, int width, int height,
                     platform::posix::Durability durability,
                     const std::function<const std::uint8_t*(int y)>& row) {
  if (!BitmapSize(width, height)) return false;
  const std::uint64_t stride = bmp::Stride(width, 24);
  const std::uint64_t pixel_bytes = stride * static_cast<std::uint64_t>(height);
  constexpr std::uint32_t kPixels = bmp::kFileHeaderSize + bmp::kInfoHeaderSize;
  std::uint8_t header[kPixels] = {};
  std::memcpy(header, bmp::kFileType.data(), bmp::kFileType.size());
  formats::StoreLe32(header + bmp::file_header::kFileSize,
                     static_cast<std::uint32_t>(kPixels + pixel_bytes));
  formats::StoreLe32(header + bmp::file_header::kPixelOffset, kPixels);
  std::uint8_t* info = header + bmp::kFileHeaderSize;
  formats::StoreLe32(info + bmp::info_header::kSize, bmp::kInfoHeaderSize);
  formats::StoreLe32(info + bmp::info_header::kWidth, static_cast<std::uint32_t>(width));
  formats::StoreLe32(info + bmp::info_header::kHeight, static_cast<std::uint32_t>(height));
  formats::StoreLe16(info + bmp::info_header::kPlanes, 1);
  formats::StoreLe16(info + bmp::info_header::kBitCount, 24);
  formats::StoreLe32(info + bmp::info_header::kSizeImage, static_cast<std::uint32_t>(pixel_bytes));

  platform::posix::Replacement file(out, durability);
  if (!file.ok() || !file.SetSize(kPixels + pixel_bytes).ok() ||
      !file.Write(header, sizeof header).ok()) {
    return false;
  }
  // Rows stored from the bottom.
  for (int y = height - 1; y >= 0; --y) {
    const std::uint8_t* bytes = row(y);
    if (bytes == nullptr || !file.Write(bytes, stride).ok()) return false;
  }
  return file.Commit().ok();
}

std::string TiledBitmapName(const std::string& source, int width, int height) {
  std::string stem = source;
  if (stem.size() >= 4 &&
      formats::AsciiEqualsIgnoringCase(std::string_view(stem).substr(stem.size() - 4), ".bmp")) {
    stem.resize(stem.size() - 4);
  }
  return stem + " tiled " + std::to_string(width) + "x" + std::to_string(height) + ".bmp";
}

}  // namespace desktops
