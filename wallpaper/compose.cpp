#include "wallpaper/compose.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/little_endian.h"
#include "wallpaper/picture_rows.h"

namespace wallpaper {

namespace {

constexpr unsigned kBgr = 3;

// One colour of bit fields: its mask, where it starts and its largest value.
struct Field {
  explicit Field(std::uint32_t m) : mask(m), shift(m == 0 ? 0 : std::countr_zero(m)) {
    top = m == 0 ? 0 : m >> shift;
  }
  std::uint8_t Of(std::uint32_t v) const {
    if (top == 0) return 0;
    const std::uint64_t value = (v & mask) >> shift;
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (value * 255 + top / 2) / top));
  }
  std::uint32_t mask;
  int shift;
  std::uint32_t top;
};

// The rows of a picture, top row first, as blue, green, red.
class SourceRows {
 public:
  explicit SourceRows(const bmp::Bitmap& b)
      : b_(b),
        width_(b.empty ? 0 : static_cast<std::uint32_t>(std::abs(std::int64_t{b.width}))),
        height_(b.empty ? 0 : static_cast<std::uint32_t>(std::abs(std::int64_t{b.height}))),
        red_(b.masks[0]),
        green_(b.masks[1]),
        blue_(b.masks[2]) {
    if (width_ == 0 || height_ == 0) return;
    if (b.compression == bmp::kBiRle8 || b.compression == bmp::kBiRle4) {
      if (!b.retained || !FitsPixelBound(width_, height_)) {
        width_ = height_ = 0;  // nothing that can be drawn: the rectangle stays black
        return;
      }
      DecodeRunLengths();
    } else if (b.pixels.size() < bmp::Stride(width_, b.bit_count) * height_) {
      width_ = height_ = 0;
      return;
    }
    row_.resize(std::size_t{width_} * kBgr);
  }

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  const std::uint8_t* Row(std::uint32_t y) {
    const std::size_t width_bytes = std::size_t{width_} * kBgr;
    if (!decoded_.empty()) return decoded_.data() + y * width_bytes;
    const std::uint64_t stride = bmp::Stride(width_, b_.bit_count);
    const std::uint8_t* p =
        b_.pixels.data() + (b_.height > 0 ? height_ - 1 - y : y) * static_cast<std::size_t>(stride);
    if (b_.bit_count == 24) return p;
    std::uint8_t* out = row_.data();
    const bool fields = b_.compression == bmp::kBiBitfields;
    for (std::uint32_t x = 0; x < width_; ++x, out += kBgr) {
      switch (b_.bit_count) {
        case 32:
          if (fields) {
            Put(out, formats::LoadLe32(p + 4 * x));
          } else {
            std::memcpy(out, p + 4 * x, kBgr);
          }
          break;
        case 16: {
          const std::uint32_t v = formats::LoadLe16(p + 2 * x);
          if (fields) {
            Put(out, v);
          } else {
            out[0] = Five(v);
            out[1] = Five(v >> 5);
            out[2] = Five(v >> 10);
          }
          break;
        }
        default: {  // 1, 4 and 8 bits: indices into the colour table, the leftmost pixel high
          const unsigned bits = b_.bit_count;
          const std::size_t at = std::size_t{x} * bits;
          const unsigned index = (p[at / 8] >> (8 - bits - at % 8)) & ((1u << bits) - 1);
          Index(out, index);
        }
      }
    }
    return row_.data();
  }

 private:
  static std::uint8_t Five(std::uint32_t v) {
    return static_cast<std::uint8_t>(((v & 31) * 255 + 15) / 31);
  }
  void Put(std::uint8_t* out, std::uint32_t v) const {
    out[0] = blue_.Of(v);
    out[1] = green_.Of(v);
    out[2] = red_.Of(v);
  }
  // An index beyond the table is black.
  void Index(std::uint8_t* out, unsigned index) const {
    if (index >= b_.colour_table.size()) {
      out[0] = out[1] = out[2] = 0;
      return;
    }
    const bmp::RgbQuad& q = b_.colour_table[index];
    out[0] = q.blue;
    out[1] = q.green;
    out[2] = q.red;
  }

  // Run-length data as Windows draws them, bottom row first: pixels they skip (a jump, an early
  // end of a line or of the picture) are black.
  void DecodeRunLengths() {
    const std::vector<std::uint8_t>& d = *b_.retained;
    const bool four = b_.compression == bmp::kBiRle4;
    const std::size_t n = d.size();
    std::size_t i = std::min<std::size_t>(
        n, b_.retained_header_size + std::size_t{4} * b_.retained_table_entries);
    decoded_.assign(std::size_t{width_} * height_ * kBgr, 0);
    std::uint64_t x = 0, y = 0;
    const auto put = [&](unsigned index) {
      if (x < width_) Index(decoded_.data() + ((height_ - 1 - y) * width_ + x) * kBgr, index);
      ++x;
    };
    const auto nibble = [four](std::uint8_t byte, std::size_t k) -> unsigned {
      return four ? (k % 2 == 0 ? byte >> 4 : byte & 15) : byte;
    };
    while (i + 1 < n && y < height_) {
      const std::uint8_t count = d[i], code = d[i + 1];
      i += 2;
      if (count > 0) {
        for (std::size_t k = 0; k < count && x < width_; ++k) put(nibble(code, k));
      } else if (code == 0) {
        x = 0;
        ++y;
      } else if (code == 1) {
        break;
      } else if (code == 2) {
        if (i + 1 >= n) break;
        x = std::min<std::uint64_t>(x + d[i], width_);
        y += d[i + 1];
        i += 2;
      } else {
        const std::size_t bytes = four ? (code + 1u) / 2 : code;
        for (std::size_t k = 0; k < code; ++k) {
          const std::size_t at = i + (four ? k / 2 : k);
          if (at >= n) break;
          put(nibble(d[at], k));
        }
        i += bytes + (bytes & 1);  // each absolute run fills whole 16-bit words
      }
    }
  }

  const bmp::Bitmap& b_;
  std::uint32_t width_, height_;
  Field red_, green_, blue_;
  std::vector<std::uint8_t> row_;
  std::vector<std::uint8_t> decoded_;  // run-length pictures, top row first
};

// The source pixels that make up each output pixel along one axis, and their weights, worked
// out as they are asked for (a picture shrunk a millionfold has a million for each).
class Axis {
 public:
  // Outputs [from, to) of a picture extent source pixels long scaled to size pixels; its
  // pixels are 0 to pixels - 1, where the picture starts at start.
  Axis(std::uint32_t pixels, double start, double extent, std::int64_t size, std::int64_t from,
       std::int64_t to)
      : pixels_(pixels),
        start_(start),
        extent_(extent),
        scale_(extent / static_cast<double>(size)),
        grows_(static_cast<double>(size) >= extent),
        from_(from),
        count_(static_cast<std::size_t>(to - from)) {}
  std::size_t size() const { return count_; }
  // Calls add(source index, weight) for each source pixel of output o (counted from from).
  template <typename Add>
  void ForEach(std::size_t o, Add add) const {
    const double at = static_cast<double>(from_ + static_cast<std::int64_t>(o));
    if (grows_) {
      // Growing (or at its own size): between the two nearest pixel centres.
      const double c = start_ + (at + 0.5) * scale_ - 0.5;
      const double floor = std::floor(c);
      const double f = c - floor;
      add(Clamped(floor), 1 - f);
      if (f > 0) add(Clamped(floor + 1), f);
      return;
    }
    // Shrinking: the average over the area the output pixel covers.
    const double a = start_ + at * scale_;
    const double b = start_ + std::min((at + 1) * scale_, extent_);
    for (double i = std::floor(a); i < b; ++i) {
      add(Clamped(i), (std::min(b, i + 1) - std::max(a, i)) / (b - a));
    }
  }

 private:
  std::uint32_t Clamped(double i) const {
    return static_cast<std::uint32_t>(std::clamp(i, 0.0, static_cast<double>(pixels_) - 1));
  }
  std::uint32_t pixels_;
  double start_;
  double extent_;
  double scale_;
  bool grows_;
  std::int64_t from_;
  std::size_t count_;
};

std::uint8_t Rounded(double v) {
  return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
}

}  // namespace

bool ComposableSize(int width, int height) {
  return width >= 1 && height >= 1 && width <= kMaxComposedSide && height <= kMaxComposedSide &&
         FitsPixelBound(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
}

bool ComposableMonitors(const std::vector<layout::Monitor>& monitors) {
  std::uint64_t area = 0;
  for (const layout::Monitor& m : monitors) {
    // Within kMaxCoordinate each: no sum of 32 of them overflows.
    area += static_cast<std::uint64_t>(std::max(0, m.rect.width)) *
            static_cast<std::uint64_t>(std::max(0, m.rect.height));
  }
  return FitsPixelBound(area, 1);
}

bmp::Bitmap NewCanvas(int width, int height) {
  bmp::Bitmap canvas =
      NewBgrBitmap(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  std::fill(canvas.pixels.begin(), canvas.pixels.end(), std::uint8_t{0});
  return canvas;
}

void PlacePicture(const bmp::Bitmap& picture, layout::Placement placement, layout::Rect rect,
                  bmp::Bitmap& canvas) {
  PlacePicture(picture, placement, rect, canvas, Reduction{});
}

void PlacePicture(const bmp::Bitmap& picture, layout::Placement placement, layout::Rect rect,
                  bmp::Bitmap& canvas, const Reduction& reduction) {
  // The part of the rectangle on the canvas, in canvas pixels.
  const std::int64_t left = std::max(0, rect.x), top = std::max(0, rect.y);
  const std::int64_t right =
      std::min<std::int64_t>(std::int64_t{rect.x} + rect.width, canvas.width);
  const std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t{rect.y} + rect.height, canvas.height);
  if (left >= right || top >= bottom) return;
  for (std::int64_t y = top; y < bottom; ++y) {
    std::memset(TopRow(canvas, static_cast<std::uint32_t>(y)) + left * kBgr, 0,
                static_cast<std::size_t>(right - left) * kBgr);
  }
  SourceRows source(picture);
  const std::uint32_t w = source.width(), h = source.height();
  if (w == 0 || h == 0) return;

  // Where the picture lands is where its own size lands.
  const bool reduced = reduction.width != 0 && reduction.height != 0 && reduction.eighths >= 1 &&
                       reduction.eighths < 8;
  const layout::Placed p = reduced
                               ? layout::Place(reduction.width, reduction.height, placement, rect)
                               : layout::Place(w, h, placement, rect);
  if (placement == layout::Placement::kTile) {  // from the first tile, right and down
    for (std::int64_t y = top; y < bottom; ++y) {
      const std::uint8_t* row = source.Row(static_cast<std::uint32_t>((y - p.y) % h));
      std::uint8_t* out = TopRow(canvas, static_cast<std::uint32_t>(y));
      for (std::int64_t x = left; x < right; ++x) {
        std::memcpy(out + x * kBgr, row + ((x - p.x) % w) * kBgr, kBgr);
      }
    }
    return;
  }

  // The canvas pixels the picture covers, and their place in the scaled picture.
  const std::int64_t x0 = std::max(left, p.x);
  const std::int64_t x1 = std::min(right, p.x + p.width);
  const std::int64_t y0 = std::max(top, p.y);
  const std::int64_t y1 = std::min(bottom, p.y + p.height);
  if (x0 >= x1 || y0 >= y1) return;
  if (placement == layout::Placement::kCentre && !reduced) {  // rows copied as they are
    for (std::int64_t y = y0; y < y1; ++y) {
      const std::uint8_t* row = source.Row(static_cast<std::uint32_t>(y - p.y));
      std::memcpy(TopRow(canvas, static_cast<std::uint32_t>(y)) + x0 * kBgr,
                  row + (x0 - p.x) * kBgr, static_cast<std::size_t>(x1 - x0) * kBgr);
    }
    return;
  }
  // A reduced picture's pixels cover its own size at eighths / 8, the part pixel first or last.
  const double scale = reduced ? reduction.eighths / 8.0 : 1.0;
  const double extent_x = reduced ? reduction.width * scale : w;
  const double extent_y = reduced ? reduction.height * scale : h;
  const Axis across(w, reduced && reduction.part_at_left ? w - extent_x : 0, extent_x, p.width,
                    x0 - p.x, x1 - p.x);
  const Axis down(h, reduced && reduction.part_at_top ? h - extent_y : 0, extent_y, p.height,
                  y0 - p.y, y1 - p.y);
  const std::size_t n = across.size() * kBgr;

  // Each output column's source pixels and weights, worked out once for every row.
  struct Tap {
    std::size_t offset;  // of the source pixel's first byte in its row
    double weight;
  };
  std::vector<Tap> taps;
  std::vector<std::size_t> first_tap(across.size() + 1);
  for (std::size_t o = 0; o < across.size(); ++o) {
    first_tap[o] = taps.size();
    across.ForEach(o, [&](std::uint32_t i, double weight) {
      taps.push_back({std::size_t{i} * kBgr, weight});
    });
  }
  first_tap[across.size()] = taps.size();

  // The source rows scaled across; the last two are kept, since neighbouring output rows
  // share them.
  struct Across {
    std::int64_t index = -1;
    std::vector<double> values;
  } cache[2];
  std::size_t older = 0;
  const auto scaled_row = [&](std::uint32_t index) -> const std::vector<double>& {
    for (const Across& c : cache) {
      if (c.index == index) return c.values;
    }
    Across& c = cache[older];
    older ^= 1;
    c.index = index;
    c.values.resize(n);
    const std::uint8_t* row = source.Row(index);
    const Tap* tap = taps.data();
    for (std::size_t o = 0; o < across.size(); ++o) {
      double v0 = 0, v1 = 0, v2 = 0;
      for (const Tap* end = taps.data() + first_tap[o + 1]; tap != end; ++tap) {
        const std::uint8_t* px = row + tap->offset;
        v0 += tap->weight * px[0];
        v1 += tap->weight * px[1];
        v2 += tap->weight * px[2];
      }
      double* v = c.values.data() + o * kBgr;
      v[0] = v0;
      v[1] = v1;
      v[2] = v2;
    }
    return c.values;
  };

  std::vector<double> sum(n);
  for (std::size_t o = 0; o < down.size(); ++o) {
    std::fill(sum.begin(), sum.end(), 0.0);
    down.ForEach(o, [&](std::uint32_t i, double weight) {
      const std::vector<double>& values = scaled_row(i);
      for (std::size_t k = 0; k < n; ++k) sum[k] += weight * values[k];
    });
    std::uint8_t* out =
        TopRow(canvas, static_cast<std::uint32_t>(y0) + static_cast<std::uint32_t>(o)) + x0 * kBgr;
    for (std::size_t k = 0; k < n; ++k) out[k] = Rounded(sum[k]);
  }
}

}  // namespace wallpaper
