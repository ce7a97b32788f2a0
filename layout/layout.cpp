#include "layout/layout.h"

#include <algorithm>
#include <vector>

namespace layout {

namespace {

// a * b / c rounded to the nearest, halves up, at least 1; a * b within 63 bits, c at least 1.
std::int64_t Scaled(std::int64_t a, std::int64_t b, std::int64_t c) {
  const std::int64_t product = a * b;
  const std::int64_t quotient = product / c, rest = product % c;
  return std::max<std::int64_t>(1, quotient + (rest >= c - rest ? 1 : 0));
}

// Half the room left beside a picture, towards 0 where it is odd (negative where the picture is
// larger).
std::int64_t Half(std::int64_t room) { return room / 2; }

}  // namespace

void SortMonitors(std::vector<Monitor>& monitors) {
  std::stable_sort(monitors.begin(), monitors.end(), [](const Monitor& a, const Monitor& b) {
    return a.rect.x != b.rect.x ? a.rect.x < b.rect.x : a.rect.y < b.rect.y;
  });
}

Rect BoundingBox(const std::vector<Monitor>& monitors) {
  if (monitors.empty()) return {};
  const Rect& first = monitors.front().rect;
  std::int64_t x0 = first.x, y0 = first.y;
  std::int64_t x1 = x0 + first.width, y1 = y0 + first.height;
  for (const Monitor& m : monitors) {
    x0 = std::min<std::int64_t>(x0, m.rect.x);
    y0 = std::min<std::int64_t>(y0, m.rect.y);
    x1 = std::max<std::int64_t>(x1, std::int64_t{m.rect.x} + m.rect.width);
    y1 = std::max<std::int64_t>(y1, std::int64_t{m.rect.y} + m.rect.height);
  }
  return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
          static_cast<int>(y1 - y0)};
}

namespace {

bool Same(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Whether a lies wholly inside b (coordinates within kMaxCoordinate: sums stay exact).
bool Inside(const Rect& a, const Rect& b) {
  return a.x >= b.x && a.y >= b.y && std::int64_t{a.x} + a.width <= std::int64_t{b.x} + b.width &&
         std::int64_t{a.y} + a.height <= std::int64_t{b.y} + b.height;
}

}  // namespace

std::vector<std::size_t> Mirrored(const std::vector<Monitor>& monitors) {
  std::vector<std::size_t> first(monitors.size());
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    first[i] = i;
    for (std::size_t j = 0; j < i; ++j) {
      if (Same(monitors[j].rect, monitors[i].rect)) {
        first[i] = first[j];
        break;
      }
    }
  }
  return first;
}

std::vector<Monitor> SeenMonitors(const std::vector<Monitor>& monitors) {
  const std::vector<std::size_t> first = Mirrored(monitors);
  std::vector<Monitor> seen;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (first[i] != i) continue;
    bool covered = false;
    for (std::size_t j = 0; j < monitors.size() && !covered; ++j) {
      covered = first[j] == j && j != i && Inside(monitors[i].rect, monitors[j].rect);
    }
    if (!covered) seen.push_back(monitors[i]);
  }
  return seen;
}

Placed Place(std::uint32_t width, std::uint32_t height, Placement placement, const Rect& rect) {
  if (width == 0 || height == 0) return {rect.x, rect.y, 0, 0};
  const std::int64_t w = width, h = height;
  const std::int64_t rw = std::max(0, rect.width), rh = std::max(0, rect.height);
  std::int64_t pw = w, ph = h;
  // Whether the picture is at least as wide as rect, for their proportions.
  const bool wider = w * rh >= h * rw;
  switch (placement) {
    case Placement::kTile:
      return {rect.x, rect.y, w, h};
    case Placement::kCentre:
      break;
    case Placement::kStretch:
      pw = rw;
      ph = rh;
      break;
    case Placement::kFit:
      pw = wider ? rw : Scaled(w, rh, h);
      ph = wider ? Scaled(h, rw, w) : rh;
      break;
    case Placement::kFill:
    case Placement::kSpan:
      pw = wider ? Scaled(w, rh, h) : rw;
      ph = wider ? rh : Scaled(h, rw, w);
      break;
  }
  return {rect.x + Half(rw - pw), rect.y + Half(rh - ph), pw, ph};
}

}  // namespace layout
