#include "desktops/linux/laid_out_picture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bmp/bitmap.h"
#include "desktops/linux/placed_part.h"
#include "desktops/linux/tiled_bitmap.h"
#include "layout/layout.h"
#include "platform/posix/replace_file.h"

// X11 (through Imlib2) defines macros such as None, Status and Bool: after every other header.
// clang-format off
#include "desktops/linux/imlib_picture.h"
// clang-format on

namespace desktops {

namespace {

// The longest side of a laid-out picture, which Imlib2 composes whole: far beyond any screen.
constexpr int kMaxSide = 1 << 15;

// The picture (w x h) drawn onto the current image's area where layout::Place lands it, as the
// bare X root draws it: only its part inside the area, pixel for pixel where it lands at its own
// size, else scaled with Imlib2's anti-aliased scaling.
void DrawOn(Imlib_Image picture, int w, int h, const Rect& area, Placement placement) {
  const layout::Placed p =
      layout::Place(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), placement, area);
  const std::optional<PlacedPart> part = PartInside(w, h, p, area);
  if (!part) return;
  const Rect& from = part->from;
  const Rect& to = part->to;
  imlib_context_set_anti_alias(from.width != to.width || from.height != to.height ? 1 : 0);
  imlib_blend_image_onto_image(picture, 0, from.x, from.y, from.width, from.height, to.x, to.y,
                               to.width, to.height);
}

// The current image (width x height, 0xAARRGGBB from the top row down) as a 24-bit BMP, replacing
// out.
bool WriteBmpFile(int width, int height, const std::string& out) {
  const std::uint32_t* pixels = imlib_image_get_data_for_reading_only();
  if (pixels == nullptr) return false;
  std::vector<std::uint8_t> bytes(bmp::Stride(width, 24), 0);
  return WriteBitmapRows(out, width, height, platform::posix::Durability::kSynced, [&](int y) {
    const std::uint32_t* from = pixels + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      bytes[3 * x] = static_cast<std::uint8_t>(from[x]);
      bytes[3 * x + 1] = static_cast<std::uint8_t>(from[x] >> 8);
      bytes[3 * x + 2] = static_cast<std::uint8_t>(from[x] >> 16);
    }
    return bytes.data();
  });
}

}  // namespace

bool WriteLaidOutPicture(const std::string& path, Placement placement, int width, int height,
                         std::vector<Rect> areas, const std::string& out) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
      std::uint64_t{4} * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) >
          bmp::kMaxPixelBytes) {
    return false;
  }
  // Tiles cover the whole from its top left corner, whatever the areas.
  if (placement == Placement::kTile) {
    return WriteTiledBitmap(path, width, height, out, platform::posix::Durability::kSynced);
  }
  std::vector<Monitor> monitors;
  for (const Rect& area : areas) {
    if (area.width >= 1 && area.height >= 1) monitors.push_back({"", area});
  }
  if (monitors.empty()) monitors.push_back({"", {0, 0, width, height}});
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
  if (placement == Placement::kSpan) {
    DrawOn(picture, w, h, layout::BoundingBox(monitors), placement);
  } else {
    for (const Monitor& m : monitors) DrawOn(picture, w, h, m.rect, placement);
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
