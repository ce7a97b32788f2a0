#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bmp/bmp_layout.h"
#include "formats/little_endian.h"
#include "platform/posix/unique_fd.h"

// X11 (through Imlib2) defines macros such as None, Status and Bool: after every other header.
// clang-format off
#include "desktops/linux/imlib_picture.h"
// clang-format on

namespace desktops {

namespace {

using platform::posix::UniqueFd;

// Whether the file is a BMP whose rows run from the top down: a BITMAPINFOHEADER or later with
// a negative height (the 12-byte core header has no sign).
bool IsTopDownBmp(const std::string& path) {
  constexpr std::size_t kInfo = bmp::kFileHeaderSize;
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // Up to the end of the info header's height.
  std::uint8_t header[kInfo + bmp::info_header::kPlanes];
  if (!fd.ok() ||
      pread(fd.get(), header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
    return false;
  }
  return std::string_view(reinterpret_cast<const char*>(header), bmp::kFileType.size()) ==
             bmp::kFileType &&
         formats::LoadLe32(header + kInfo + bmp::info_header::kSize) >= bmp::kInfoHeaderSize &&
         formats::LoadLe32Signed(header + kInfo + bmp::info_header::kHeight) < 0;
}

// Whether this Imlib2 reads a top-down BMP the right way up (1.10 does not: it takes every BMP
// as bottom-up). Asked once of a 1 x 2 picture, white over black, in the current context.
bool ImlibReadsTopDownBmp() {
  static const bool reads = [] {
    constexpr std::uint32_t kPixels = bmp::kFileHeaderSize + bmp::kInfoHeaderSize;
    std::vector<std::uint8_t> file(bmp::kFileType.begin(), bmp::kFileType.end());
    formats::AppendLe32(file, kPixels + 8);  // file size
    formats::AppendLe32(file, 0);
    formats::AppendLe32(file, kPixels);  // pixels' offset
    formats::AppendLe32(file, bmp::kInfoHeaderSize);
    formats::AppendLe32(file, 1);
    formats::AppendLe32(file, static_cast<std::uint32_t>(-2));  // 2 rows, top down
    formats::AppendLe16(file, 1);
    formats::AppendLe16(file, 24);
    for (int i = 0; i < 6; ++i) formats::AppendLe32(file, 0);
    // The rows, each padded to 4 bytes: white, then black.
    file.insert(file.end(), {0xff, 0xff, 0xff, 0, 0, 0, 0, 0});
    Imlib_Image probe = imlib_load_image_mem("probe.bmp", file.data(), file.size());
    if (probe == nullptr) return false;
    imlib_context_set_image(probe);
    const std::uint32_t top = imlib_image_get_data_for_reading_only()[0] & 0xffffff;
    imlib_free_image_and_decache();
    return top == 0xffffff;
  }();
  return reads;
}

}  // namespace

Imlib_Image LoadImlibPicture(const std::string& path) {
  const bool flip = IsTopDownBmp(path) && !ImlibReadsTopDownBmp();
  Imlib_Image image = imlib_load_image_immediately_without_cache(path.c_str());
  if (image == nullptr) return nullptr;
  imlib_context_set_image(image);
  if (flip) imlib_image_flip_vertical();
  return image;
}

}  // namespace desktops
