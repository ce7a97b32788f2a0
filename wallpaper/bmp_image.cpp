#include "wallpaper/bmp_image.h"

#include <utility>

#include "bmp/bmp.h"
#include "bmp/bmp_header.h"

namespace wallpaper {

namespace {

// A bitmap is its own pixel buffer already.
class BmpPicture : public LoadedPicture {
 public:
  explicit BmpPicture(bmp::Bitmap bitmap) : bitmap_(std::move(bitmap)) {}
  bmp::Bitmap Whole(bool) && override { return std::move(bitmap_); }

 private:
  bmp::Bitmap bitmap_;
};

std::optional<PictureHeader> ReadHeader(std::span<const std::uint8_t> first_bytes) {
  const bmp::HeaderRead read = bmp::ReadBmpHeader(first_bytes);
  if (read.status != bmp::HeaderStatus::kRead || !read.header.HasPixels()) return std::nullopt;
  return PictureHeader{static_cast<std::uint32_t>(read.header.width),
                       static_cast<std::uint32_t>(read.header.Rows())};
}

std::unique_ptr<LoadedPicture> Load(base::ReadableFile& file) {
  return std::make_unique<BmpPicture>(bmp::ReadBmp(file));
}

}  // namespace

const PictureReader& BmpReader() {
  static constexpr PictureReader kReader{formats::Decoder::kBmp, Decoding::kWhole, ReadHeader,
                                         Load};
  return kReader;
}

}  // namespace wallpaper
