// The image choice over real folders of growing size: one reading of the folder per pattern,
// a look at each name, and a stat only for the names that match.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "imagepick/imagepick.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder of n entries, every image_every-th of them an image (1: all of them).
class Folder {
 public:
  Folder(int n, int image_every) {
    std::string tmpl = (fs::temp_directory_path() / "solvane-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    static const char* const kImages[] = {".jpg", ".bmp", ".JPEG", ".Jpg"};
    static const char* const kOthers[] = {".txt", ".png", ".jpe", ".gif", ".jpg.bak"};
    for (int i = 0; i < n; ++i) {
      const std::string stem = "entry" + std::to_string((i * 7919) % n);  // not in order
      const std::string name =
          i % image_every == 0 ? stem + kImages[i / image_every % 4] : stem + kOthers[i % 5];
      std::ofstream(dir_ / name) << 'x';
    }
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path() const { return dir_.string(); }

 private:
  fs::path dir_;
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
    std::string chosen = imagepick::ChooseImage(dir, p.directories, p.clock);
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
