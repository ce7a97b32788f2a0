// Showing the wallpaper against an X server of the test's own: what the root window shows
// afterwards, the root properties, and the pixmaps freed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "bmp/testing/bmp_builder.h"
#include "desktops/host/host.h"
#include "platform/posix/posix.h"
#include "platform/testing/temp_dir.h"
#include "desktops/testing/xvfb.h"

namespace {

namespace fs = std::filesystem;
namespace dt = desktops::testing;
namespace pt = platform::testing;
using bmp::testing::Bmp24;
using layout::Placement::kCentre;
using layout::Placement::kSpan;
using layout::Placement::kTile;

constexpr int kWidth = 64, kHeight = 48;

std::uint32_t Pattern(int x, int y) {
  return static_cast<std::uint32_t>((x * 7 + 9) & 0xff) << 16 |
         static_cast<std::uint32_t>((y * 11 + 5) & 0xff) << 8 | 0x80;
}

std::uint32_t Other(int x, int y) { return Pattern(y, x) ^ 0xffffff; }

class ShowWallpaperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps installs it)";
    ASSERT_FALSE(server_.display().empty()) << server_.error();
    setenv("DISPLAY", server_.display().c_str(), 1);
  }
  std::string File(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    pt::WriteFile(p, bytes);
    return p.string();
  }
  bool Show(const std::string& path, layout::Placement placement) {
    return desktop_->ShowWallpaper(path, placement);
  }
  // Where the root differs from expected(x, y), the first such pixel; "" when nowhere.
  std::string Mismatch(const std::function<std::uint32_t(int, int)>& expected) {
    auto root = dt::ReadRoot(server_.display());
    if (!root) return "root not readable";
    if (root->width != kWidth || root->height != kHeight) return "root size differs";
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (root->At(x, y) != expected(x, y)) {
          char text[80];
          std::snprintf(text, sizeof text, "at %d,%d: %06x, expected %06x", x, y, root->At(x, y),
                        expected(x, y));
          return text;
        }
      }
    }
    return "";
  }
  std::optional<unsigned long> Property(const char* name) {
    return dt::RootPixmapProperty(server_.display(), name);
  }

  dt::Xvfb server_{kWidth, kHeight};
  pt::TempDir dir_{"solvane-apply"};
  std::unique_ptr<desktops::Desktop> desktop_ = desktops::NewHost();
};

// An 8-bit picture of Pattern, its table holding the picture's colours in order (at most 256).
std::string Indexed(int w, int h) {
  bmp::testing::BmpFile file;
  file.width = w;
  file.height = h;
  file.bit_count = 8;
  file.colours_used = static_cast<std::uint32_t>(w * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = Pattern(x, y);
      file.table.insert(file.table.end(),
                        {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                         static_cast<std::uint8_t>(c >> 16), 0});
    }
  }
  for (int y = h - 1; y >= 0; --y) {  // bottom up, each row padded to 4 bytes
    for (int x = 0; x < w; ++x) file.pixels.push_back(static_cast<std::uint8_t>(y * w + x));
    file.pixels.resize(file.pixels.size() + (4 - w % 4) % 4, 0);
  }
  return file.BuildString();
}

// Windows' layout for wallpaper style 0: centred on black, cut where larger than the screen,
// or tiled from the top left corner; in every pixel format, only the part that shows read.
TEST_F(ShowWallpaperTest, LaysThePictureOutCentredOrTiled) {
  struct Case {
    const char* name;
    layout::Placement placement;
    std::string bytes;
    std::function<std::uint32_t(int, int)> expected;
  } cases[] = {
      {"centred", kCentre, Bmp24(6, 4, Pattern),
       [](int x, int y) {
         return x >= 29 && x < 35 && y >= 22 && y < 26 ? Pattern(x - 29, y - 22) : 0u;
       }},
      {"centred, odd sizes", kCentre, Bmp24(5, 3, Pattern),
       [](int x, int y) {
         return x >= 29 && x < 34 && y >= 22 && y < 25 ? Pattern(x - 29, y - 22) : 0u;
       }},
      {"larger than the root: centred and cut", kCentre, Bmp24(70, 52, Pattern),
       [](int x, int y) { return Pattern(x + 3, y + 2); }},
      {"larger than the root, odd sizes: centred and cut", kCentre, Bmp24(71, 53, Pattern),
       [](int x, int y) { return Pattern(x + 3, y + 2); }},
      {"wider, lower than the root", kCentre, Bmp24(67, 7, Pattern),
       [](int x, int y) { return y >= 20 && y < 27 ? Pattern(x + 1, y - 20) : 0u; }},
      {"tiled", kTile, Bmp24(5, 3, Pattern), [](int x, int y) { return Pattern(x % 5, y % 3); }},
      {"larger than the root: tiled from the corner", kTile, Bmp24(70, 52, Pattern),
       [](int x, int y) { return Pattern(x, y); }},
      {"8 bits, centred", kCentre, Indexed(7, 3),
       [](int x, int y) {
         return x >= 28 && x < 35 && y >= 22 && y < 25 ? Pattern(x - 28, y - 22) : 0u;
       }},
      {"8 bits, tiled", kTile, Indexed(5, 3), [](int x, int y) { return Pattern(x % 5, y % 3); }},
      // At the root's own size, the scaled layouts draw the picture pixel for pixel.
      {"stretched, the root's size", layout::Placement::kStretch, Bmp24(64, 48, Pattern), Pattern},
      {"fitted, the root's size", layout::Placement::kFit, Bmp24(64, 48, Pattern), Pattern},
      {"filling, the root's size", layout::Placement::kFill, Bmp24(64, 48, Pattern), Pattern},
      {"spanned, the root's size", layout::Placement::kSpan, Bmp24(64, 48, Pattern), Pattern},
      // Filling at its own size, 3 columns wider: the odd one cut on the right (layout::Place).
      {"filling, 3 columns wider than the root", layout::Placement::kFill, Bmp24(67, 48, Pattern),
       [](int x, int y) { return Pattern(x + 1, y); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Show(File("w.bmp", c.bytes), c.placement));
    EXPECT_EQ(Mismatch(c.expected), "");
  }
}

// Rows stored from the top down (a negative height) show the right way up, whatever the pixel
// format; a bottom-up file of the same picture shows the same.
TEST_F(ShowWallpaperTest, TopDownBitmapsShowTheRightWayUp) {
  const int w = 6, h = 4;
  auto centred = [](int x, int y) {
    return x >= 29 && x < 35 && y >= 22 && y < 26 ? Pattern(x - 29, y - 22) : 0u;
  };
  bmp::testing::BmpFile rgb;
  rgb.width = w;
  rgb.height = -h;
  rgb.pixels = bmp::testing::Rows24(w, h, [&](int x, int y) { return Pattern(x, h - 1 - y); });

  // 8 bits a pixel, the table holding the picture's colours in order.
  bmp::testing::BmpFile pal8;
  pal8.width = w;
  pal8.height = -h;
  pal8.bit_count = 8;
  pal8.colours_used = static_cast<std::uint32_t>(w * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = Pattern(x, y);
      pal8.table.insert(pal8.table.end(),
                        {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                         static_cast<std::uint8_t>(c >> 16), 0});
      pal8.pixels.push_back(static_cast<std::uint8_t>(y * w + x));
    }
    pal8.pixels.resize(pal8.pixels.size() + 2, 0);  // rows padded to 8 bytes
  }
  // 32 bits a pixel, which Imlib2 reads, whole.
  bmp::testing::BmpFile rgb32;
  rgb32.width = w;
  rgb32.height = -h;
  rgb32.bit_count = 32;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = Pattern(x, y);
      rgb32.pixels.insert(rgb32.pixels.end(),
                          {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                           static_cast<std::uint8_t>(c >> 16), 0xff});
    }
  }
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"24 bits, bottom up", Bmp24(w, h, Pattern)},
      {"32 bits, top down", rgb32.BuildString()},
      {"24 bits, top down", rgb.BuildString()},
      {"8 bits, top down", pal8.BuildString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Show(File("w.bmp", c.bytes), kCentre));
    EXPECT_EQ(Mismatch(centred), "");
  }
}

// A root split into monitors of different sizes that leave some of it uncovered: one picture
// of their bounding box, each monitor's rectangle in it, and that picture spanned lands on the
// root pixel for pixel, black outside the box. One monitor gives no layout.
TEST_F(ShowWallpaperTest, MonitorsMakeOnePictureOfTheirBoundingBoxShownSpannedOneToOne) {
  EXPECT_EQ(desktop_->Monitors().mode, layout::MonitorLayout::Mode::kNone);

  // B first: the layout lists them from the left.
  ASSERT_TRUE(dt::SetMonitors(server_.display(), {{"B", 34, 10, 20, 20}, {"A", 4, 0, 30, 48}}));
  const layout::MonitorLayout layout = desktop_->Monitors();
  ASSERT_EQ(layout.mode, layout::MonitorLayout::Mode::kComposed);
  EXPECT_EQ(layout.width, 50);
  EXPECT_EQ(layout.height, 48);
  ASSERT_EQ(layout.monitors.size(), 2u);
  const layout::Monitor& a = layout.monitors[0];
  const layout::Monitor& b = layout.monitors[1];
  EXPECT_EQ((std::vector<int>{a.rect.x, a.rect.y, a.rect.width, a.rect.height}),
            (std::vector<int>{0, 0, 30, 48}));
  EXPECT_EQ((std::vector<int>{b.rect.x, b.rect.y, b.rect.width, b.rect.height}),
            (std::vector<int>{30, 10, 20, 20}));
  // B took the server's one output.
  EXPECT_EQ(a.name, "");
  EXPECT_EQ(b.name, "screen");

  EXPECT_TRUE(Show(File("w.bmp", Bmp24(50, 48, Pattern)), kSpan));
  EXPECT_EQ(Mismatch([](int x, int y) { return x >= 4 && x < 54 ? Pattern(x - 4, y) : 0u; }), "");
}

// The screen is the whole root, however it is split into monitors; without a display there is
// none to tell of.
TEST_F(ShowWallpaperTest, TheScreenIsTheRoot) {
  const auto fields = [](const std::optional<layout::Rect>& r) {
    return r ? std::vector<int>{r->x, r->y, r->width, r->height} : std::vector<int>{};
  };
  EXPECT_EQ(fields(desktop_->Screen()), (std::vector<int>{0, 0, kWidth, kHeight}));
  ASSERT_TRUE(dt::SetMonitors(server_.display(), {{"A", 4, 0, 30, 48}, {"B", 34, 10, 20, 20}}));
  EXPECT_EQ(fields(desktop_->Screen()), (std::vector<int>{0, 0, kWidth, kHeight}));
  unsetenv("DISPLAY");
  EXPECT_EQ(fields(desktops::NewHost()->Screen()), std::vector<int>{});
  setenv("DISPLAY", server_.display().c_str(), 1);
}

TEST_F(ShowWallpaperTest, SecondCallFreesTheFirstPixmap) {
  ASSERT_TRUE(Show(File("a.bmp", Bmp24(3, 3, Pattern)), kCentre));
  auto first = Property("_XROOTPMAP_ID");
  ASSERT_TRUE(first);
  EXPECT_EQ(Property("ESETROOT_PMAP_ID"), first);
  EXPECT_TRUE(dt::PixmapExists(server_.display(), *first));

  ASSERT_TRUE(Show(File("b.bmp", Bmp24(4, 2, Other)), kTile));
  auto second = Property("_XROOTPMAP_ID");
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_EQ(Property("ESETROOT_PMAP_ID"), second);
  EXPECT_FALSE(dt::PixmapExists(server_.display(), *first));
  EXPECT_TRUE(dt::PixmapExists(server_.display(), *second));
  EXPECT_EQ(Mismatch([](int x, int y) { return Other(x % 4, y % 2); }), "");
}

TEST_F(ShowWallpaperTest, OtherSettersPixmapsAreLeftAlone) {
  // Ids that are stale by now.
  dt::SetRootPixmapProperty(server_.display(), "_XROOTPMAP_ID", 0x5e00001);
  dt::SetRootPixmapProperty(server_.display(), "ESETROOT_PMAP_ID", 0x5e00001);
  EXPECT_TRUE(Show(File("a.bmp", Bmp24(3, 3, Pattern)), kTile));
  EXPECT_NE(Property("_XROOTPMAP_ID"), 0x5e00001u);

  // Ids of a setter that did not keep its pixmap: the next client to connect, perhaps this
  // call's own connection, may be given the same ids.
  unsigned long gone;
  {
    // As a setter's two connections would leave them: this call's two take their places.
    dt::PixmapOwner first(server_.display());
    dt::PixmapOwner setter(server_.display());
    gone = setter.pixmap();
  }
  dt::SetRootPixmapProperty(server_.display(), "_XROOTPMAP_ID", gone);
  dt::SetRootPixmapProperty(server_.display(), "ESETROOT_PMAP_ID", gone);
  EXPECT_TRUE(Show(File("a.bmp", Bmp24(3, 3, Pattern)), kTile));
  EXPECT_EQ(Mismatch([](int x, int y) { return Pattern(x % 3, y % 3); }), "");

  // A pixmap that only _XROOTPMAP_ID names belongs to a client that may still need it.
  dt::PixmapOwner owner(server_.display());
  dt::SetRootPixmapProperty(server_.display(), "_XROOTPMAP_ID", owner.pixmap());
  EXPECT_TRUE(Show(File("b.bmp", Bmp24(3, 3, Other)), kTile));
  EXPECT_TRUE(dt::PixmapExists(server_.display(), owner.pixmap()));
  EXPECT_EQ(Property("_XROOTPMAP_ID"), Property("ESETROOT_PMAP_ID"));
}

TEST_F(ShowWallpaperTest, NothingHappensWithoutAPicture) {
  ASSERT_TRUE(Show(File("a.bmp", Bmp24(3, 3, Pattern)), kTile));
  const auto before = Property("_XROOTPMAP_ID");
  const std::string bmp = File("b.bmp", Bmp24(3, 3, Other));
  const std::string header_only = File("header.bmp", Bmp24(3, 3, Other).substr(0, 54));
  const std::string empty = File("empty.bmp", "");
  const std::string text = File("text.bmp", "not a picture\n");
  fs::create_directory(dir_ / "folder.bmp");
  struct Case {
    const char* name;
    std::string path;
    bool display = true;
  } cases[] = {
      {"empty path", ""},
      {"missing file", (dir_ / "missing.bmp").string()},
      {"0-byte file", empty},
      {"a folder", (dir_ / "folder.bmp").string()},
      {"no picture in the file", text},
      {"cut-off bitmap", header_only},
      {"no display", bmp, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.display) unsetenv("DISPLAY");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(Show(c.path, kTile));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    setenv("DISPLAY", server_.display().c_str(), 1);
    EXPECT_EQ(Property("_XROOTPMAP_ID"), before);
    EXPECT_EQ(Mismatch([](int x, int y) { return Pattern(x % 3, y % 3); }), "");
  }
  if (geteuid() != 0) {  // permission bits do not stop root from reading
    fs::permissions(bmp, fs::perms::none);
    EXPECT_FALSE(Show(bmp, kTile));
    EXPECT_EQ(Property("_XROOTPMAP_ID"), before);
  }
}

}  // namespace
