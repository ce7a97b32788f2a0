// A picture scaled from its BMP file where it lands, against Imlib2's own scaling of the same
// file's part (and, where it shrinks, the composer's of the same picture on the same rectangle,
// wallpaper/compose.h), within a level or two of rounding; and the same bytes on one thread as
// on several.
#include "desktops/linux/scaled_part.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "bmp/memory_file.h"
#include "bmp/testing/bmp_builder.h"
#include "desktops/linux/placed_part.h"
#include "platform/testing/temp_dir.h"
#include "wallpaper/compose.h"

// X11 (through Imlib2) defines macros such as None, Status and Bool: after every other header.
// clang-format off
#include "desktops/linux/imlib_picture.h"
// clang-format on

namespace {

namespace pt = platform::testing;
namespace bt = bmp::testing;
using desktops::BitmapHeaders;
using desktops::BitmapPart;
using desktops::ScaledPart;
using layout::Placement;

// Smooth in places, sharp edges in others, so that a shifted sample shows.
std::uint32_t Colour(int x, int y) {
  const std::uint32_t r = static_cast<std::uint32_t>(x * 13 + y * 3) & 0xff;
  const std::uint32_t g = (x / 5 + y / 3) % 2 != 0 ? 0xf0 : 0x10;
  const std::uint32_t b = static_cast<std::uint32_t>(x * y) & 0xff;
  return r << 16 | g << 8 | b;
}

// An 8-bit picture, its table of 256 colours, each pixel's index from the picture's colour.
std::string Indexed(int w, int h, bool top_down) {
  bt::BmpFile file;
  file.width = w;
  file.height = top_down ? -h : h;
  file.bit_count = 8;
  for (int i = 0; i < 256; ++i) {
    file.table.insert(file.table.end(),
                      {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
                       static_cast<std::uint8_t>(i), 0});
  }
  file.colours_used = 256;
  const std::size_t stride = (static_cast<std::size_t>(w) + 3) / 4 * 4;
  for (int r = 0; r < h; ++r) {
    const int y = top_down ? r : h - 1 - r;
    for (int x = 0; x < w; ++x) file.pixels.push_back(static_cast<std::uint8_t>(Colour(x, y)));
    file.pixels.resize(file.pixels.size() + stride - static_cast<std::size_t>(w), 0);
  }
  return file.BuildString();
}

class ScaledPartTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }
  // The headers of a file holding bytes, kept open.
  BitmapPart Open(const std::string& bytes) {
    const std::string path = (dir_.path() / "w.bmp").string();
    pt::WriteFile(path, bytes);
    if (fd_ >= 0) close(fd_);
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
    BitmapPart part;
    EXPECT_EQ(desktops::ReadBitmapHeaders(fd_, bytes.size(), &part), BitmapHeaders::kRead);
    return part;
  }

  pt::TempDir dir_{"solvane-scaled-part"};
  int fd_ = -1;
};

// The part of a screen (a monitor's rect on it) that the picture covers, as the bare X root
// draws it, against Imlib2's anti-aliased scaling of the same file's part that PartInside
// gives, as the X root drew it through Imlib2: within 2 a channel. Where the picture only
// shrinks and Imlib2's whole-pixel rounding of the scaled picture moves nothing, against the
// composer's canvas of the same screen too, within 1.
TEST_F(ScaledPartTest, ScalesAsImlib2Does) {
  struct Case {
    const char* name;
    std::string bytes;
    Placement placement;
    layout::Rect rect;
    bool composer;  // held against the composer's canvas too
  } cases[] = {
      {"shrunk to fill, cut at the sides",
       bt::Bmp24(197, 61, Colour),
       Placement::kFill,
       {0, 0, 40, 30},
       true},
      {"shrunk to fill, cut at top and bottom",
       bt::Bmp24(90, 161, Colour),
       Placement::kFill,
       {0, 0, 40, 30},
       true},
      // Imlib2 scales the picture to 42 pixels across where it lands 43 wide, and moves it.
      {"a monitor off the corner",
       bt::Bmp24(71, 45, Colour),
       Placement::kFill,
       {7, 5, 33, 27},
       false},
      {"shrunk many times", bt::Bmp24(1000, 3, Colour), Placement::kFit, {0, 0, 12, 10}, true},
      {"8 bits, bottom up", Indexed(50, 37, false), Placement::kFill, {0, 0, 31, 23}, true},
      {"grown to fit, not a whole factor",
       bt::Bmp24(13, 7, Colour),
       Placement::kFit,
       {0, 0, 64, 48},
       false},
      {"grown three times both ways",
       bt::Bmp24(7, 5, Colour),
       Placement::kStretch,
       {0, 0, 21, 15},
       false},
      {"grown a little", bt::Bmp24(60, 40, Colour), Placement::kStretch, {0, 0, 67, 41}, false},
      {"grown many times", bt::Bmp24(4, 3, Colour), Placement::kStretch, {0, 0, 97, 61}, false},
      {"grown to fill, cut at top and bottom",
       bt::Bmp24(30, 20, Colour),
       Placement::kFill,
       {0, 0, 64, 30},
       false},
      {"grown to fill, cut at the sides",
       bt::Bmp24(9, 17, Colour),
       Placement::kFill,
       {0, 0, 40, 41},
       false},
      {"grown to fill off the corner",
       bt::Bmp24(12, 9, Colour),
       Placement::kFill,
       {7, 5, 33, 27},
       false},
      {"shrunk across, grown down",
       bt::Bmp24(90, 10, Colour),
       Placement::kStretch,
       {0, 0, 40, 30},
       false},
      {"grown across, shrunk down",
       bt::Bmp24(10, 90, Colour),
       Placement::kStretch,
       {0, 0, 35, 30},
       false},
      {"a single pixel grown", bt::Bmp24(1, 1, Colour), Placement::kStretch, {0, 0, 9, 5}, false},
      {"8 bits, top down", Indexed(11, 9, true), Placement::kFit, {0, 0, 31, 23}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BitmapPart part = Open(c.bytes);
    const int cw = c.rect.x + c.rect.width, ch = c.rect.y + c.rect.height;
    const layout::Placed p =
        layout::Place(static_cast<std::uint32_t>(part.width),
                      static_cast<std::uint32_t>(part.height), c.placement, c.rect);
    const std::optional<desktops::PlacedPart> shown =
        desktops::PartInside(part.width, part.height, p, c.rect);
    ASSERT_TRUE(shown);
    const layout::Rect& to = shown->to;
    const ScaledPart scaled(part, *shown);
    ASSERT_EQ(scaled.width(), to.width);
    ASSERT_EQ(scaled.height(), to.height);
    const std::size_t stride = 4 * static_cast<std::size_t>(scaled.width());
    std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(scaled.height()));
    // Two calls, as two bands: the second starts where the first ended.
    const int half = scaled.height() / 2;
    ASSERT_TRUE(scaled.Rows(0, half, out.data(), stride));
    ASSERT_TRUE(scaled.Rows(half, scaled.height() - half, out.data() + stride * half, stride));
    const auto got = [&](int x, int y, int k) {
      return int{out[static_cast<std::size_t>(y - to.y) * stride + 4 * (x - to.x) + k]};
    };
    for (int y = to.y; y < to.y + to.height; ++y) {
      for (int x = to.x; x < to.x + to.width; ++x) ASSERT_EQ(got(x, y, 3), 0);
    }

    // The largest difference of a channel from expected(x, y, k), and where.
    const auto worst = [&](const auto& expected) {
      int most = 0;
      std::string where;
      for (int y = to.y; y < to.y + to.height; ++y) {
        for (int x = to.x; x < to.x + to.width; ++x) {
          for (int k = 0; k < 3; ++k) {
            const int d = std::abs(got(x, y, k) - expected(x, y, k));
            if (d > most) {
              most = d;
              where = std::to_string(x) + "," + std::to_string(y);
            }
          }
        }
      }
      return std::to_string(most) + (most != 0 ? " at " + where : "");
    };

    desktops::ImlibImages images;
    imlib_context_set_image(
        images.Keep(desktops::LoadImlibPicture((dir_.path() / "w.bmp").string())));
    ASSERT_NE(imlib_context_get_image(), nullptr);
    imlib_context_set_anti_alias(1);
    const layout::Rect& from = shown->from;
    imlib_context_set_image(images.Keep(imlib_create_cropped_scaled_image(
        from.x, from.y, from.width, from.height, to.width, to.height)));
    ASSERT_NE(imlib_context_get_image(), nullptr);
    const std::uint32_t* argb = imlib_image_get_data_for_reading_only();
    const std::string by_imlib = worst([&](int x, int y, int k) {
      return static_cast<int>(
          argb[static_cast<std::size_t>(y - to.y) * static_cast<std::size_t>(to.width) +
               static_cast<std::size_t>(x - to.x)] >>
              (8 * k) &
          0xff);
    });
    EXPECT_LE(std::stoi(by_imlib), 2) << "against Imlib2: " << by_imlib;
    if (c.composer) {
      bmp::MemoryFile file(
          std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()));
      bmp::Bitmap canvas = wallpaper::NewCanvas(cw, ch);
      wallpaper::PlacePicture(bmp::ReadBmp(file), c.placement, c.rect, canvas);
      const std::string by_composer = worst([&](int x, int y, int k) {
        // The canvas is a bottom-up 24-bit bitmap.
        return int{canvas.pixels[static_cast<std::size_t>(ch - 1 - y) * bmp::Stride(cw, 24) +
                                 3 * static_cast<std::size_t>(x) + static_cast<std::size_t>(k)]};
      });
      EXPECT_LE(std::stoi(by_composer), 1) << "against the composer: " << by_composer;
    }
  }
}

// Several threads put the same bands, in order, as one does; a file cut short fails the scaling
// and puts no band after the one that failed.
TEST_F(ScaledPartTest, BandsOnSeveralThreadsAreTheBandsOfOne) {
  const BitmapPart part = Open(bt::Bmp24(1200, 90, Colour));
  // 4096 x 360: a band is 16 rows, so there are many.
  const ScaledPart scaled(part, {{0, 0, 1200, 90}, {0, 0, 4096, 360}});
  const auto scale = [&](int threads, std::vector<std::uint8_t>* all, int* next) {
    return desktops::ScaleInBands(
        scaled, threads, [&](int first, int rows, const std::uint8_t* pixels, std::size_t stride) {
          EXPECT_EQ(first, *next);
          *next = first + rows;
          all->insert(all->end(), pixels, pixels + stride * rows);
          return true;
        });
  };
  std::vector<std::uint8_t> one, several;
  int next_one = 0, next_several = 0;
  ASSERT_TRUE(scale(1, &one, &next_one));
  ASSERT_TRUE(scale(6, &several, &next_several));
  EXPECT_EQ(next_one, 360);
  EXPECT_EQ(next_several, 360);
  EXPECT_TRUE(one == several);

  // The bottom rows (stored first) stay; the top ones are gone.
  ASSERT_EQ(truncate((dir_.path() / "w.bmp").c_str(), 54 + 3600 * 60), 0);
  for (int threads : {1, 6}) {
    SCOPED_TRACE(threads);
    std::vector<std::uint8_t> put;
    int next = 0;
    EXPECT_FALSE(scale(threads, &put, &next));
    EXPECT_EQ(next, 0) << "the first band needs the top rows";
  }
}

}  // namespace
