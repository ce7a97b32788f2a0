// The PNG library the program uses was chosen by this benchmark: libpng 1.6 against libspng
// 0.7, both decoding large PNGs from memory to the same 8-bit RGBA rows (palette and grey
// expanded, tRNS as alpha, 16-bit samples reduced, interlacing undone). The pictures
// are made by ImageMagick once per run: 4000 x 3000 photo-like plasma, 8-bit RGB, 8-bit RGBA,
// interlaced RGB, a 200-colour palette, and 16-bit RGB.
#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace {

// Each key names both the benchmark and the picture's file, and each value is pasted unquoted into
// a shell command. The map must stay defined above kRegistered, whose initialiser walks it before
// main.
const std::map<std::string, std::string> kPictures = {
    {"rgb8", "-depth 8 -define png:color-type=2"},
    {"rgba8", "-alpha set -channel A -fx i/w +channel -depth 8 -define png:color-type=6"},
    {"rgb8-interlaced", "-depth 8 -interlace PNG -define png:color-type=2"},
    {"palette8", "-colors 200 -define png:color-type=3"},
    {"rgb16", "-depth 16 -define png:color-type=2"},
};

// Makes a picture on first use and keeps its PNG bytes for later calls. If convert fails, the
// entry stays empty, so the next call tries again. The returned reference stays valid as pictures
// are added, since map nodes do not move.
const std::string& Picture(const std::string& name) {
  static std::map<std::string, std::string> made;
  static platform::testing::TempDir dir("solvane-png-bench");
  auto& bytes = made[name];
  if (bytes.empty()) {
    const std::string out = (dir / (name + ".png")).string();
    const std::string command = "convert -size 4000x3000 -seed 7 plasma:fractal " +
                                kPictures.at(name) + " '" + out + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error(command);
    std::ifstream in(out, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    bytes = s.str();
  }
  return bytes;
}

struct Source {
  const std::string* bytes;
  std::size_t at = 0;
};

// libpng has no short read here: the callback either delivers all n bytes or leaves through
// png_error, which does not return.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<Source*>(png_get_io_ptr(png));
  // at never passes the size, so this subtraction cannot wrap.
  if (s->bytes->size() - s->at < n) png_error(png, "end of data");
  std::memcpy(out, s->bytes->data() + s->at, n);
  s->at += n;
}

std::size_t DecodeWithLibpng(const std::string& bytes, std::vector<unsigned char>& image) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Source source{&bytes};
  // Errors in the libpng calls below jump back here, where the structs are freed and 0 reports the
  // failure.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
  }
  png_set_read_fn(png, &source, ReadFromMemory);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  // Only rows without alpha get the filler, so rgba8 keeps its own.
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // RGBA8, as libspng gives it below
  const int passes = png_set_interlace_handling(png);
  // Row size must be asked for after this call, which applies the transformations: 4000 pixels
  // then take 16000 bytes.
  png_read_update_info(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  image.resize(row_bytes * height);
  // Interlaced pictures need seven passes over the same rows, each adding pixels to what earlier
  // passes left; others need one.
  for (int p = 0; p < passes; ++p) {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, &image[y * row_bytes], nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return image.size();
}

std::size_t DecodeWithLibspng(const std::string& bytes, std::vector<unsigned char>& image) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  std::size_t size = 0;
  spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  image.resize(size);
  const int e = spng_decode_image(ctx, image.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  spng_ctx_free(ctx);
  return e == 0 ? size : 0;
}

template <std::size_t (*Decode)(const std::string&, std::vector<unsigned char>&)>
void BM_Decode(benchmark::State& state, const std::string& name) {
  // Fetched before the timed loop, so running convert is not measured.
  const std::string& bytes = Picture(name);
  std::vector<unsigned char> image;
  for (auto _ : state) {
    if (Decode(bytes, image) == 0) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(image.data());
  }
  // Throughput counts compressed PNG bytes, not decoded pixels.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Initialising this constant registers the benchmarks before main runs them: five pictures with
// two decoders give ten, each repeated five times and reported as aggregates.
const int kRegistered = [] {
  for (const auto& [name, options] : kPictures) {
    benchmark::RegisterBenchmark(("libpng/" + name).c_str(), BM_Decode<DecodeWithLibpng>, name)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(("libspng/" + name).c_str(), BM_Decode<DecodeWithLibspng>,
                                 name)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
