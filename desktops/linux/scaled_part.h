// A picture scaled where it lands on the screen, read from its BMP file a band of rows at a
// time: only the rows and columns that show are read, and the memory is a few bands of the
// screen's rows, however large the picture. The filter is Imlib2's anti-aliased scaling of the
// part that shows, which the bare X root has always shown, each axis on its own: where the
// picture shrinks, the average of the area each screen pixel covers; where it grows, bilinear
// between the two nearest, on Imlib2's grid (a screen pixel's left or top edge, not its centre)
// and weighed in 256ths; each level rounded down, as Imlib2 rounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "desktops/linux/bitmap_part.h"
#include "desktops/linux/placed_part.h"

namespace desktops {

// The source pixels each output pixel takes along one side, and their weights: a run of
// consecutive pixels, the first and the last weighed on their own and those between alike (the
// area average of a shrinking side; the two of a growing one), so that the memory is by the
// outputs, however many source pixels each takes.
class ScaleAxis {
 public:
  // outputs pixels showing the source pixels [shown_first, shown_first + shown_count) of a side
  // of source pixels (PartInside's part of the picture; shown_count >= 1, outputs >= 1), as
  // Imlib2 scales a part of a picture: growing where outputs >= shown_count.
  ScaleAxis(std::uint32_t source, std::int64_t outputs, std::int64_t shown_first,
            std::int64_t shown_count);

  struct Taps {
    std::uint32_t first = 0, count = 0;  // source pixels [first, first + count)
    float first_weight = 0, middle_weight = 0, last_weight = 0;
  };
  std::size_t size() const { return taps_.size(); }
  const Taps& operator[](std::size_t o) const { return taps_[o]; }
  // The source pixels taken at all: [lowest(), highest()].
  std::uint32_t lowest() const { return taps_.front().first; }
  std::uint32_t highest() const { return taps_.back().first + taps_.back().count - 1; }

 private:
  std::vector<Taps> taps_;
};

// The part of a picture (part) that shows where it lands (shown, PartInside's: shown.from of
// the picture drawn on shown.to, larger or smaller).
class ScaledPart {
 public:
  ScaledPart(const BitmapPart& part, const PlacedPart& shown);

  int width() const { return static_cast<int>(across_.size()); }
  int height() const { return static_cast<int>(down_.size()); }
  // Rows [first, first + count) of the visible part into out, each pixel blue, green, red and a
  // 0 byte, rows out_stride bytes apart. false when the file ends before, or memory runs out.
  // Several threads may call it at once.
  bool Rows(int first, int count, std::uint8_t* out, std::size_t out_stride) const;

 private:
  const BitmapPart& part_;
  ScaleAxis across_;
  ScaleAxis down_;
};

// Scales the visible part a band of rows at a time, top to bottom, and calls put(first row,
// rows, pixels, stride) for each on the calling thread, in order, while up to threads others
// (1: none) scale the bands after it. false when a band could not be scaled or put returned
// false; the bands after are then not put.
using PutBand =
    std::function<bool(int first, int rows, const std::uint8_t* pixels, std::size_t stride)>;
bool ScaleInBands(const ScaledPart& scaled, int threads, const PutBand& put);

// How many threads ScaleInBands takes for width x height output pixels on this machine: one for
// a small screen, more for a large one, never more than the processors.
int ScalingThreads(std::int64_t width, std::int64_t height);

}  // namespace desktops
