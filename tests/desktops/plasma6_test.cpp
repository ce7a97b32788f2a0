// Plasma 6.6 and later have no tiled mode: against a plasmashell of a scripted version (a fake
// one that runs the way's scripts in a JavaScript engine with Plasma's scripting calls), a
// tiled picture is composed at each screen's size and set as a plain picture, while Plasma
// 5.27's answer still gets its tiled mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bmp/testing/bmp_builder.h"
#include "formats/little_endian.h"
#include "tests/desktops/session.h"

namespace desktops {
namespace {

namespace fs = std::filesystem;

// Two screens of their own sizes, side by side.
constexpr Box kScreens[] = {{0, 0, 640, 480}, {640, 0, 800, 600}};

class FakeShell {
 public:
  FakeShell() : s_(640, 480, /*with_x=*/false), folder_(s_.home() / "shell") {
    s_.Set("XDG_CURRENT_DESKTOP", "KDE");
    fs::create_directories(folder_);
    std::string screens;
    for (const Box& b : kScreens) {
      screens += std::to_string(b.x) + " " + std::to_string(b.y) + " " + std::to_string(b.width) +
                 " " + std::to_string(b.height) + "\n";
    }
    e2e::WriteFile(folder_ / "screens", screens);
    SetVersion("6.6.0");
    ok_ = s_.StartSessionBus(/*allow_activation=*/false);
    if (!ok_) return;
    s_.Start("fake_plasmashell", {FAKE_PLASMASHELL, folder_.string()});
    ok_ = WaitUntil([&] { return s_.NameOwned("org.kde.plasmashell"); });
  }
  Session& s() { return s_; }
  bool ok() const { return ok_; }
  void SetVersion(const std::string& version) { e2e::WriteFile(folder_ / "version", version); }

  // Each screen's image wallpaper settings, "Image FillMode", by screen number.
  std::map<std::string, std::string> Wallpapers() const {
    std::map<std::string, std::map<std::string, std::string>> keys;
    std::istringstream lines(e2e::ReadFile(folder_ / "config"));
    for (std::string screen, plugin, group, entry; lines >> screen >> plugin >> group >> entry;) {
      if (plugin != "org.kde.image" || group != "Wallpaper/org.kde.image/General") continue;
      const std::size_t eq = entry.find('=');
      keys[screen][entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    std::map<std::string, std::string> found;
    for (auto& [screen, values] : keys) found[screen] = values["Image"] + " " + values["FillMode"];
    return found;
  }

 private:
  Session s_;
  fs::path folder_;
  bool ok_ = false;
};

// The bitmap a tiled picture of path is composed into for a screen.
std::string Tiled(const std::string& path, const Box& screen) {
  return path.substr(0, path.size() - 4) + " tiled " + std::to_string(screen.width) + "x" +
         std::to_string(screen.height) + ".bmp";
}

// Whether the file at path is a 24-bit BMP of width x height whose pixel at x, y is
// colour(x, y) (every 7th of every 5th row looked at); "" when so, else the first difference.
std::string BitmapMismatch(const std::string& path, int width, int height,
                           const std::function<std::uint32_t(int, int)>& colour) {
  const std::string file = e2e::ReadFile(path);
  if (file.size() < 54 || file.compare(0, 2, "BM") != 0) return path + " is no BMP file";
  const auto* b = reinterpret_cast<const std::uint8_t*>(file.data());
  const int w = static_cast<int>(formats::LoadLe32(b + 18));
  const int h = static_cast<int>(formats::LoadLe32(b + 22));
  if (w != width || h != height || formats::LoadLe16(b + 28) != 24) {
    return path + " is " + std::to_string(w) + "x" + std::to_string(h);
  }
  const std::size_t offset = formats::LoadLe32(b + 10), stride = (3 * std::size_t(w) + 3) & ~3u;
  if (file.size() < offset + stride * static_cast<std::size_t>(h)) return path + " is cut short";
  for (int y = 0; y < h; y += 5) {
    for (int x = 0; x < w; x += 7) {
      const std::uint8_t* p = b + offset + stride * static_cast<std::size_t>(h - 1 - y) + 3 * x;
      const std::uint32_t got = std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
      if (got != colour(x, y)) {
        return path + " at " + std::to_string(x) + "," + std::to_string(y) + ": " +
               std::to_string(got) + " for " + std::to_string(colour(x, y));
      }
    }
  }
  return "";
}

TEST(Plasma6, TileIsComposedAtEachScreensSizeFromSixSixOn) {
  if (std::string(FAKE_PLASMASHELL).empty()) GTEST_SKIP() << "Duktape (duktape-dev) is missing";
  FakeShell k;
  ASSERT_TRUE(k.ok()) << k.s().Logs();
  k.s().OnlyPicture("tile.bmp", bmp::testing::Bmp24(30, 20, TilePattern));
  const std::string save = k.s().save_file();
  const auto tiled_uri = [&](int i) { return FileUri(Tiled(save, kScreens[i])) + " 2"; };
  const struct {
    const char* version;
    const char* style;
    bool apply;
    std::string screen0, screen1;
    bool composed;
  } cases[] = {
      {"5.27.5", "tile", true, FileUri(save) + " 3", FileUri(save) + " 3", false},
      {"6.6.0", "fill", true, FileUri(save) + " 2", FileUri(save) + " 2", false},
      {"6.6.0", "center", false, FileUri(save) + " 6", FileUri(save) + " 6", false},
      {"6.5.90", "tile", true, tiled_uri(0), tiled_uri(1), true},
      {"6.6.0", "tile", false, tiled_uri(0), tiled_uri(1), true},
      {"7.0", "tile", true, tiled_uri(0), tiled_uri(1), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.style);
    for (const Box& screen : kScreens) fs::remove(Tiled(save, screen));
    k.SetVersion(c.version);
    ASSERT_TRUE(Quiet(k.s().RunSolvaneStyled(c.style, c.apply)));
    const std::map<std::string, std::string> wallpapers = k.Wallpapers();
    EXPECT_EQ(wallpapers, (std::map<std::string, std::string>{{"0", c.screen0}, {"1", c.screen1}}));
    for (const Box& screen : kScreens) {
      EXPECT_EQ(fs::exists(Tiled(save, screen)), c.composed) << screen.width;
      if (!c.composed) continue;
      EXPECT_EQ(BitmapMismatch(Tiled(save, screen), screen.width, screen.height,
                               [](int x, int y) { return TilePattern(x % 30, y % 20); }),
                "");
    }
  }
}

// With PerMonitor each screen's own picture is tiled at its size, beside its own bitmap; a
// picture larger than the screen gives its top left corner.
TEST(Plasma6, PerMonitorTilesEachScreensOwnPicture) {
  if (std::string(FAKE_PLASMASHELL).empty()) GTEST_SKIP() << "Duktape (duktape-dev) is missing";
  FakeShell k;
  ASSERT_TRUE(k.ok()) << k.s().Logs();
  EXPECT_EQ(k.s().MonitorsSeen(), "each\n0 640x480+0+0\n1 800x600+640+0\n");
  const auto big = [](int x, int y) { return static_cast<std::uint32_t>(x << 12 | y); };
  k.s().OnlyPictures({{"a.bmp", bmp::testing::Bmp24(30, 20, TilePattern)},
                      {"b.bmp", bmp::testing::Bmp24(900, 700, big)}});
  ASSERT_TRUE(Quiet(k.s().RunSolvaneWith("PerMonitor=1\nStyle=tile\n")));
  const std::map<std::string, std::string> wallpapers = k.Wallpapers();
  ASSERT_EQ(wallpapers.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const std::string bitmap = Tiled(k.s().Bitmap(i + 1), kScreens[i]);
    EXPECT_EQ(wallpapers.at(std::to_string(i)), FileUri(bitmap) + " 2");
    // Which picture went to which screen is the draw's.
    const std::string small =
        BitmapMismatch(bitmap, kScreens[i].width, kScreens[i].height,
                       [](int x, int y) { return TilePattern(x % 30, y % 20); });
    const std::string large = BitmapMismatch(bitmap, kScreens[i].width, kScreens[i].height,
                                             [&](int x, int y) { return big(x, y); });
    EXPECT_TRUE(small.empty() || large.empty()) << small << "\n" << large;
  }
}

}  // namespace
}  // namespace desktops
