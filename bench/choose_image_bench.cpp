// The image choice over real folders of growing size: one reading of the folder per pattern,
// a look at each name, and a stat only for the names that match.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "imagepick/imagepick.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder of n entries, every image_every-th of them an image (1: all of them).
class Folder {
 public:
  Folder(int n, int image_every) {
    static const char* const kImages[] = {".jpg", ".bmp", ".JPEG", ".Jpg"};
    static const char* const kOthers[] = {".txt", ".png", ".jpe", ".gif", ".jpg.bak"};
    for (int i = 0; i < n; ++i) {
      const std::string stem = "entry" + std::to_string((i * 7919) % n);  // not in order
      const std::string name =
          i % image_every == 0 ? stem + kImages[i / image_every % 4] : stem + kOthers[i % 5];
      std::ofstream(dir_ / name) << 'x';
    }
  }
  std::string path() const { return dir_.path().string(); }

 private:
  platform::testing::TempDir dir_{"solvane-bench"};
};

const Folder& FolderOf(int n, int image_every) {
  static std::map<std::pair<int, int>, std::unique_ptr<Folder>> folders;
  auto& f = folders[{n, image_every}];
  if (!f) f = std::make_unique<Folder>(n, image_every);
  return *f;
}

void Choose(benchmark::State& state, int image_every) {
  const int n = static_cast<int>(state.range(0));
  const std::string dir = FolderOf(n, image_every).path();
  platform::Platform& p = platform::Default();
  for (auto _ : state) {
    std::string chosen = imagepick::ChooseImage(dir, p.images, p.clock);
    if (chosen.empty()) state.SkipWithError("no candidate");
    benchmark::DoNotOptimize(chosen);
  }
  state.SetComplexityN(n);
  state.counters["ns_per_entry"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// Mostly other files, one entry in fifty an image.
void BM_ChooseImage_FewImages(benchmark::State& state) { Choose(state, 50); }
// Every entry an image: every name is stat'ed, sorted and listed.
void BM_ChooseImage_AllImages(benchmark::State& state) { Choose(state, 1); }

BENCHMARK(BM_ChooseImage_FewImages)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ChooseImage_AllImages)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
