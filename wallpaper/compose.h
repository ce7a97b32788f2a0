// One bitmap for several monitors: each monitor's picture placed inside its rectangle of the
// whole layout, as that monitor's own wallpaper would be laid out.
#pragma once

#include <cstdint>
#include <vector>

#include "bmp/bitmap.h"
#include "layout/layout.h"

namespace wallpaper {

// The longest side of a composed bitmap: far beyond any row of monitors there is.
inline constexpr int kMaxComposedSide = 1 << 15;

// Whether a composed bitmap of width x height may be made: both sides 1 to kMaxComposedSide
// and its 24-bit pixels within bmp::kMaxPixelBytes.
bool ComposableSize(int width, int height);

// Whether pictures may be composed into the rectangles of monitors: their areas together within
// the pixels of the largest composed bitmap, so that placing them costs no more than one such
// bitmap, however the rectangles overlap.
bool ComposableMonitors(const std::vector<layout::Monitor>& monitors);

// A black 24-bit bitmap of width x height (ComposableSize). Raises OutOfResources when it
// cannot be had.
bmp::Bitmap NewCanvas(int width, int height);

// Paints rect of canvas (24 bits, cut to the canvas) black, then draws picture into it where
// layout::Place lands it, cut to the rectangle: centre at its own size in the middle; tile
// repeated from the rectangle's top left corner; stretch, fit and fill scaled (fill and span
// cover it, cut in the middle; fit lies whole inside it), by the average of the area each pixel
// covers where the picture shrinks and bilinear between the nearest four where it grows.
// picture is any bitmap the BMP reader or a decoder gives (1 to 32 bits, bit fields, run-length
// data); an empty one leaves the rectangle black.
void PlacePicture(const bmp::Bitmap& picture, layout::Placement placement, layout::Rect rect,
                  bmp::Bitmap& canvas);

// A picture decoded at eighths / 8 of its own width x height (a JPEG file at a DCT scale), its
// sides rounded up: the part pixel each side has is at its end, or at its start where the
// picture was turned or mirrored so after decoding.
struct Reduction {
  std::uint32_t width = 0, height = 0;
  int eighths = 8;
  bool part_at_left = false, part_at_top = false;
};

// The same for a picture decoded so: it lands where its own size lands, each of its pixels
// standing for 8 / eighths of the picture's. Not for tile, which draws the picture's own
// pixels. eighths 8, or a width or height of 0: as above.
void PlacePicture(const bmp::Bitmap& picture, layout::Placement placement, layout::Rect rect,
                  bmp::Bitmap& canvas, const Reduction& reduction);

}  // namespace wallpaper
