#include "desktops/linux/laid_out_picture.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bmp/bitmap.h"
#include "bmp/bmp_layout.h"
#include "formats/little_endian.h"
#include "platform/posix/replace_file.h"

// X11 (through Imlib2) defines macros such as None, Status and Bool: after every other header.
// clang-format off
#include "desktops/linux/imlib_picture.h"
// clang-format on

namespace desktops {

namespace {

// The longest side of a laid-out picture: far beyond any screen.
constexpr int kMaxSide = 1 << 15;

// An Imlib2 context of its own and the images made in it, all given up at the end.
class ImlibImages {
 public:
  ImlibImages() : context_(imlib_context_new()) { imlib_context_push(context_); }
  ~ImlibImages() {
    for (Imlib_Image image : images_) {
      imlib_context_set_image(image);
      imlib_free_image_and_decache();
    }
    imlib_context_pop();
    imlib_context_free(context_);
  }
  ImlibImages(const ImlibImages&) = delete;
  ImlibImages& operator=(const ImlibImages&) = delete;
  Imlib_Image Keep(Imlib_Image image) {
    if (image != nullptr) images_.push_back(image);
    return image;
  }

 private:
  Imlib_Context context_;
  std::vector<Imlib_Image> images_;
};

// n * num / den rounded to the nearest, at least 1.
int Scaled(int n, int num, int den) {
  const std::int64_t v = (static_cast<std::int64_t>(n) * num + den / 2) / den;
  return static_cast<int>(std::max<std::int64_t>(1, v));
}

// The picture (w x h) drawn onto the current image's area as placement lays it out there, as
// the bare X root draws it: centred at its own size and cut to the area, or scaled (stretched,
// fitted whole on black, or filling it with its middle).
void DrawOn(Imlib_Image picture, int w, int h, const Rect& area, Placement placement) {
  if (placement == Placement::kCentre) {
    const int x = (area.width - w) / 2, y = (area.height - h) / 2;
    const int sx = std::max(0, -x), sy = std::max(0, -y);
    const int dx = std::max(0, x), dy = std::max(0, y);
    const int cw = std::min(w - sx, area.width - dx), ch = std::min(h - sy, area.height - dy);
    imlib_context_set_anti_alias(0);
    imlib_blend_image_onto_image(picture, 0, sx, sy, cw, ch, area.x + dx, area.y + dy, cw, ch);
    return;
  }
  int sx = 0, sy = 0, sw = w, sh = h;
  int dx = area.x, dy = area.y, dw = area.width, dh = area.height;
  const bool wider =
      static_cast<std::int64_t>(area.width) * h > static_cast<std::int64_t>(area.height) * w;
  if (placement == Placement::kFit) {
    if (wider) {
      dw = std::min(area.width, Scaled(w, area.height, h));
    } else {
      dh = std::min(area.height, Scaled(h, area.width, w));
    }
    dx += (area.width - dw) / 2;
    dy += (area.height - dh) / 2;
  } else if (placement != Placement::kStretch) {
    if (wider) {
      sh = std::min(h, Scaled(area.height, w, area.width));
      sy = (h - sh) / 2;
    } else {
      sw = std::min(w, Scaled(area.width, h, area.height));
      sx = (w - sw) / 2;
    }
  }
  imlib_context_set_anti_alias(1);
  imlib_blend_image_onto_image(picture, 0, sx, sy, sw, sh, dx, dy, dw, dh);
}

Rect BoundingBox(const std::vector<Rect>& areas) {
  int x0 = areas.front().x, y0 = areas.front().y;
  int x1 = x0 + areas.front().width, y1 = y0 + areas.front().height;
  for (const Rect& a : areas) {
    x0 = std::min(x0, a.x);
    y0 = std::min(y0, a.y);
    x1 = std::max(x1, a.x + a.width);
    y1 = std::max(y1, a.y + a.height);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// The current image (width x height, 0xAARRGGBB from the top row down) as a 24-bit BMP,
// bottom row first, replacing out.
bool WriteBmpFile(int width, int height, const std::string& out) {
  const std::uint32_t* pixels = imlib_image_get_data_for_reading_only();
  if (pixels == nullptr) return false;
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  const std::uint64_t size = bmp::kFileHeaderSize + bmp::kInfoHeaderSize +
                             stride * static_cast<std::uint64_t>(height);
  std::vector<std::uint8_t> header(bmp::kFileType.begin(), bmp::kFileType.end());
  formats::AppendLe32(header, static_cast<std::uint32_t>(size));
  formats::AppendLe32(header, 0);
  formats::AppendLe32(header, bmp::kFileHeaderSize + bmp::kInfoHeaderSize);
  formats::AppendLe32(header, bmp::kInfoHeaderSize);
  formats::AppendLe32(header, static_cast<std::uint32_t>(width));
  formats::AppendLe32(header, static_cast<std::uint32_t>(height));
  formats::AppendLe16(header, 1);
  formats::AppendLe16(header, 24);
  formats::AppendLe32(header, 0);  // uncompressed
  formats::AppendLe32(header, static_cast<std::uint32_t>(stride * height));
  formats::AppendLe32(header, 2835);  // 72 dots per inch
  formats::AppendLe32(header, 2835);
  formats::AppendLe32(header, 0);
  formats::AppendLe32(header, 0);
  platform::posix::Replacement file(out);
  if (!file.ok() || !file.SetSize(size).ok() || !file.Write(header.data(), header.size()).ok()) {
    return false;
  }
  std::vector<std::uint8_t> row(stride, 0);
  for (int y = height - 1; y >= 0; --y) {
    const std::uint32_t* from = pixels + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(from[x]);
      row[3 * x + 1] = static_cast<std::uint8_t>(from[x] >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(from[x] >> 16);
    }
    if (!file.Write(row.data(), row.size()).ok()) return false;
  }
  return file.Commit().ok();
}

}  // namespace

bool WriteLaidOutPicture(const std::string& path, Placement placement, int width, int height,
                         std::vector<Rect> areas, const std::string& out) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
      std::uint64_t{4} * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) >
          bmp::kMaxPixelBytes) {
    return false;
  }
  std::erase_if(areas, [](const Rect& a) { return a.width < 1 || a.height < 1; });
  if (areas.empty()) areas.push_back({0, 0, width, height});
  ImlibImages images;
  Imlib_Image picture = images.Keep(LoadImlibPicture(path));
  if (picture == nullptr) return false;
  imlib_context_set_image(picture);
  const int w = imlib_image_get_width(), h = imlib_image_get_height();
  if (w < 1 || h < 1) return false;
  Imlib_Image canvas = images.Keep(imlib_create_image(width, height));
  if (canvas == nullptr) return false;
  imlib_context_set_image(canvas);
  imlib_image_set_has_alpha(0);
  imlib_context_set_blend(0);
  imlib_context_set_color(0, 0, 0, 255);
  imlib_image_fill_rectangle(0, 0, width, height);
  switch (placement) {
    case Placement::kTile:
      imlib_context_set_anti_alias(0);
      for (int y = 0; y < height; y += h) {
        for (int x = 0; x < width; x += w) {
          imlib_blend_image_onto_image(picture, 0, 0, 0, w, h, x, y, w, h);
        }
      }
      break;
    case Placement::kCentre:
    case Placement::kStretch:
    case Placement::kFit:
    case Placement::kFill:
      for (const Rect& area : areas) DrawOn(picture, w, h, area, placement);
      break;
    case Placement::kSpan:
      DrawOn(picture, w, h, BoundingBox(areas), Placement::kFill);
      break;
  }
  return WriteBmpFile(width, height, out);
}

std::string LaidOutPath(const std::string& bitmap, std::string_view tag) {
  const std::size_t slash = bitmap.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : bitmap.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? bitmap : bitmap.substr(slash + 1);
  std::string clean(tag);
  for (char& c : clean) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    if (!kept) c = '_';
  }
  return folder + "." + name + "." + clean + ".bmp";
}

}  // namespace desktops
