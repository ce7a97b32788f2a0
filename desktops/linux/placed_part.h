// The part of a picture that shows where layout::Place lands it on an area, for the ways that
// draw the picture themselves and so only that part of it (the bare X root, the laid-out
// pictures of COSMIC and LXQt).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "layout/layout.h"

namespace desktops {

// Where a picture goes inside an area (to) and the part of the picture drawn there (from),
// scaled where their sizes differ.
struct PlacedPart {
  layout::Rect from, to;
};

// The part of a picture of w x h, landed at p, inside area: to is where the two meet; from's
// edges are rounded to whole pixels of the picture, at least one pixel. nullopt where the
// picture misses the area.
inline std::optional<PlacedPart> PartInside(int w, int h, const layout::Placed& p,
                                            const layout::Rect& area) {
  const std::int64_t x0 = std::max<std::int64_t>(area.x, p.x);
  const std::int64_t y0 = std::max<std::int64_t>(area.y, p.y);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{area.x} + area.width, p.x + p.width);
  const std::int64_t y1 =
      std::min<std::int64_t>(std::int64_t{area.y} + area.height, p.y + p.height);
  if (x0 >= x1 || y0 >= y1) return std::nullopt;
  // The pixel of the picture, of n along a side of size that starts at start, at edge.
  const auto in_picture = [](std::int64_t edge, std::int64_t start, std::int64_t size, int n) {
    const double at = static_cast<double>(edge - start) * n / static_cast<double>(size);
    return static_cast<int>(std::clamp<long long>(std::llround(at), 0, n));
  };
  const int sx = std::min(in_picture(x0, p.x, p.width, w), w - 1);
  const int sy = std::min(in_picture(y0, p.y, p.height, h), h - 1);
  const int sw = std::max(1, in_picture(x1, p.x, p.width, w) - sx);
  const int sh = std::max(1, in_picture(y1, p.y, p.height, h) - sy);
  return PlacedPart{{sx, sy, sw, sh},
                    {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                     static_cast<int>(y1 - y0)}};
}

}  // namespace desktops
