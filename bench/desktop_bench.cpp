// The desktop registration's two costs: a value write into the registry store as the store
// grows (each write reads, edits and replaces the whole file), and the apply call on an X
// screen of growing size (a root-sized pixmap filled from the picture).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/posix/posix.h"
#include "platform/posix/registry_store.h"
#include "platform/testing/xvfb.h"
#include "tests/bmp_fixture.h"

namespace {

namespace fs = std::filesystem;

fs::path TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "solvane-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// A store holding n other values in keys of 100 values each, then the desktop key.
void StoreWrite(benchmark::State& state) {
  const fs::path dir = TempDir();
  const fs::path store = dir / "registry.reg";
  {
    std::ofstream out(store, std::ios::binary);
    out << "REGEDIT4\r\n";
    for (int i = 0; i < state.range(0); ++i) {
      if (i % 100 == 0) out << "\r\n[HKEY_CURRENT_USER\\Software\\Bench\\Key" << i / 100 << "]\r\n";
      out << "\"Value" << i << "\"=\"some text of a usual length, " << i << "\"\r\n";
    }
    out << "\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n";
  }
  platform::posix::RegistryStore registry(store.string());
  const std::string path = "/home/someone/solvane/Solvane Wallpaper.bmp";
  std::vector<std::uint8_t> data(path.begin(), path.end());
  data.push_back(0);
  for (auto _ : state) {
    if (registry.Write("Control Panel\\Desktop", "Wallpaper", 1, data) != 0) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.counters["store_bytes"] = static_cast<double>(fs::file_size(store));
  fs::remove_all(dir);
}
BENCHMARK(StoreWrite)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Centred (0) or tiled (1), a 640x480 picture on a root of range(0) x range(0) * 3 / 4.
void Apply(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = width * 3 / 4;
  platform::testing::Xvfb server(width, height);
  if (server.display().empty()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  const fs::path dir = TempDir();
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  fs::create_directories(dir / "solvane");
  std::ofstream(dir / "solvane/registry.reg")
      << "REGEDIT4\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"TileWallpaper\"=\""
      << state.range(1) << "\"\n";
  const std::string picture = (dir / "w.bmp").string();
  std::ofstream(picture, std::ios::binary) << fixture::Bmp24(
      640, 480, [](int x, int y) { return static_cast<std::uint32_t>(x * 0x10101 + y * 0x100); });
  platform::posix::PosixSystemParameters parameters;
  for (auto _ : state) {
    if (!parameters.Info(platform::kSpiSetDeskWallpaper, 0, picture, 2)) {
      state.SkipWithError("apply failed");
      break;
    }
  }
  unsetenv("DISPLAY");
  unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(dir);
}
BENCHMARK(Apply)
    ->Args({1024, 0})
    ->Args({1920, 0})
    ->Args({1920, 1})
    ->Args({3840, 0})
    ->Args({3840, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
