// The composed bitmap of a desktop of one picture for all: a photo-sized picture placed in one
// monitor's rectangle of a two-monitor canvas by each style, shrunk (5640x3172 into 1920x1080) and
// grown (1920x1080 into 3840x2160). ImageMagick's resize (-filter box shrinking, triangle
// growing, MAGICK_THREAD_LIMIT=1) of the same sizes is the peer to time beside it.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "wallpaper/compose.h"
#include "wallpaper/picture_rows.h"

namespace {

bmp::Bitmap Gradient(std::uint32_t width, std::uint32_t height) {
  bmp::Bitmap b = wallpaper::NewBgrBitmap(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* p = wallpaper::TopRow(b, y);
    for (std::uint32_t x = 0; x < width; ++x) {
      *p++ = static_cast<std::uint8_t>(x ^ y);
      *p++ = static_cast<std::uint8_t>(x * 3 + y);
      *p++ = static_cast<std::uint8_t>(y * 5);
    }
  }
  return b;
}

void Place(benchmark::State& state, std::uint32_t w, std::uint32_t h, int mw, int mh) {
  const auto placement = static_cast<layout::Placement>(state.range(0));
  const bmp::Bitmap picture = Gradient(w, h);
  bmp::Bitmap canvas = wallpaper::NewCanvas(2 * mw, mh);
  for (auto _ : state) {
    wallpaper::PlacePicture(picture, placement, {mw, 0, mw, mh}, canvas);
    benchmark::DoNotOptimize(canvas.pixels.data());
  }
  state.SetLabel(layout::PlacementName(placement));
}

void Shrunk(benchmark::State& state) { Place(state, 5640, 3172, 1920, 1080); }
void Grown(benchmark::State& state) { Place(state, 1920, 1080, 3840, 2160); }

// centre, tile, stretch, fit, fill
BENCHMARK(Shrunk)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(Grown)->DenseRange(2, 4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
