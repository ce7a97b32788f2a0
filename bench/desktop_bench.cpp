// The desktop registration's two costs: a value write into the registry store as the store
// grows (each write reads, edits and replaces the whole file), and showing the wallpaper on
// an X screen of growing size (a root-sized pixmap filled from the picture), and of a picture
// much larger than the screen, of which only the middle shows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bmp/testing/bmp_builder.h"
#include "desktops/host/host.h"
#include "platform/platform.h"
#include "platform/posix/posix.h"
#include "platform/testing/temp_dir.h"
#include "desktops/testing/xvfb.h"

namespace {

namespace fs = std::filesystem;

// The real desktop, with its store in folder for as long as this lives.
class StoreIn {
 public:
  explicit StoreIn(const fs::path& folder) { setenv("XDG_CONFIG_HOME", folder.c_str(), 1); }
  ~StoreIn() { unsetenv("XDG_CONFIG_HOME"); }
  StoreIn(const StoreIn&) = delete;
  StoreIn& operator=(const StoreIn&) = delete;
};

// A store holding n other values in keys of 100 values each, then the desktop key.
void StoreWrite(benchmark::State& state) {
  platform::testing::TempDir dir("solvane-bench");
  const fs::path store = dir / "solvane" / "registry.reg";
  fs::create_directories(store.parent_path());
  {
    std::ofstream out(store, std::ios::binary);
    out << "REGEDIT4\r\n";
    for (int i = 0; i < state.range(0); ++i) {
      if (i % 100 == 0) out << "\r\n[HKEY_CURRENT_USER\\Software\\Bench\\Key" << i / 100 << "]\r\n";
      out << "\"Value" << i << "\"=\"some text of a usual length, " << i << "\"\r\n";
    }
    out << "\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n";
  }
  StoreIn in(dir.path());
  std::unique_ptr<platform::DesktopSettings> settings;
  if (!platform::Default().desktop.OpenSettings(&settings).ok()) {
    state.SkipWithError("the store cannot be opened");
    return;
  }
  const std::string path = "/home/someone/solvane/Solvane Wallpaper.bmp";
  for (auto _ : state) {
    if (!settings->SetText("Wallpaper", path).ok()) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.counters["store_bytes"] = static_cast<double>(fs::file_size(store));
}
BENCHMARK(StoreWrite)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Centred (0), tiled (1) or filling (2, scaled from the bitmap file), a picture of
// range(2) x range(2) * 9 / 16 (640x360 or the wallpaper bench's 5640x3172) on a root of
// range(0) x range(0) * 3 / 4.
void Show(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = width * 3 / 4;
  const int picture_width = static_cast<int>(state.range(2));
  desktops::testing::Xvfb server(width, height);
  if (server.display().empty()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  platform::testing::TempDir dir("solvane-bench");
  setenv("DISPLAY", server.display().c_str(), 1);
  const std::string picture = (dir / "w.bmp").string();
  std::ofstream(picture, std::ios::binary)
      << bmp::testing::Bmp24(picture_width, (picture_width * 9 + 8) / 16, [](int x, int y) {
           return static_cast<std::uint32_t>(x * 0x10101 + y * 0x100);
         });
  const layout::Placement placement = state.range(1) == 2   ? layout::Placement::kFill
                                      : state.range(1) == 1 ? layout::Placement::kTile
                                                            : layout::Placement::kCentre;
  for (auto _ : state) {
    // A desktop of its own each time: a run's desktop step has a time limit of its own.
    if (!desktops::NewHost()->ShowWallpaper(picture, placement)) {
      state.SkipWithError("show failed");
      break;
    }
  }
  unsetenv("DISPLAY");
}
BENCHMARK(Show)
    ->Args({1024, 0, 640})
    ->Args({1920, 0, 640})
    ->Args({1920, 1, 640})
    ->Args({1920, 2, 640})
    ->Args({3840, 0, 640})
    ->Args({3840, 1, 640})
    ->Args({3840, 2, 640})
    ->Args({1920, 0, 5640})
    ->Args({1920, 1, 5640})
    ->Args({1920, 2, 5640})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
