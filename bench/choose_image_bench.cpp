// The image choice over real folders of growing size: one reading of the folder for all
// patterns, a look at each name, and a stat only for links and entries of unknown type. The
// listing is timed against a bare getdents64 pass over the same folder in the same run.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// The floor: one pass of getdents64 over the folder with a large buffer, counting the regular
// files by the type the call gives, nothing else.
void BM_BareGetdents64(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string dir = FolderOf(n, 100).path();
  static char buffer[1 << 20];
  for (auto _ : state) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) state.SkipWithError("open");
    long files = 0;
    for (;;) {
      const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
        files += d->d_type == DT_REG;
        at += d->d_reclen;
      }
    }
    close(fd);
    benchmark::DoNotOptimize(files);
  }
}

// The candidates of the same folder, one image in a hundred: the default three patterns.
void BM_ListCandidates(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string dir = FolderOf(n, 100).path();
  platform::Platform& p = platform::Default();
  for (auto _ : state) {
    std::vector<std::string> names = imagepick::ListCandidates(dir, p.images);
    if (names.size() != static_cast<std::size_t>(n / 100)) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(names);
  }
}

// 100 folders of 1,000 entries each (one in fifty an image) below the image folder.
class Tree {
 public:
  Tree() {
    for (int f = 0; f < 100; ++f) {
      const fs::path folder = dir_ / ("folder" + std::to_string(f));
      fs::create_directory(folder);
      for (int i = 0; i < 1000; ++i) {
        std::ofstream(folder / ("entry" + std::to_string(i) + (i % 50 == 0 ? ".jpg" : ".txt")))
            << 'x';
      }
    }
  }
  std::string path() const { return dir_.path().string(); }

 private:
  platform::testing::TempDir dir_{"solvane-bench-tree"};
};

void BM_ChooseImage_Subfolders(benchmark::State& state) {
  static const Tree tree;
  platform::Platform& p = platform::Default();
  imagepick::Choice choice;
  choice.subfolders = true;
  for (auto _ : state) {
    std::string chosen = imagepick::ChooseImage(tree.path(), choice, p);
    if (chosen.empty()) state.SkipWithError("no candidate");
    benchmark::DoNotOptimize(chosen);
  }
}

BENCHMARK(BM_BareGetdents64)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ListCandidates)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ChooseImage_Subfolders)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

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
