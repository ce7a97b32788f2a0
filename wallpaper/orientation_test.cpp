#include "wallpaper/orientation.h"

#include <gtest/gtest.h>

#include <string>

#include "bmp/testing/bmp_builder.h"
#include "wallpaper/testing/exif.h"
#include "wallpaper/testing/make_jpeg.h"

namespace wallpaper {
namespace {

using testing::ExifSegment;
using testing::MakeJpeg;
using testing::WithSegment;

int Orientation(const std::string& bytes) {
  return ExifOrientation(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(ExifOrientation, FoundBeforeTheFirstScanInEitherByteOrder) {
  const std::string jpeg = MakeJpeg({.width = 8, .height = 8});
  for (int o = 1; o <= 8; ++o) {
    for (bool big_endian : {false, true}) {
      SCOPED_TRACE(std::to_string(o) + (big_endian ? " MM" : " II"));
      EXPECT_EQ(Orientation(WithSegment(jpeg, ExifSegment(o, big_endian))), o);
    }
  }
}

TEST(ExifOrientation, AnythingElseGivesNone) {
  const std::string jpeg = MakeJpeg({.width = 8, .height = 8});
  const std::string six = ExifSegment(6, false);
  std::string wrong_type = six;
  wrong_type[10 + 8 + 2 + 12 + 2] = 4;  // LONG instead of SHORT
  std::string not_tiff = six;
  not_tiff[10] = 'X';
  std::string directory_outside = six;
  directory_outside[10 + 4] = 0x7f;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"no EXIF", jpeg},
      {"orientation 0", WithSegment(jpeg, ExifSegment(0, false))},
      {"orientation 9", WithSegment(jpeg, ExifSegment(9, true))},
      {"not a short", WithSegment(jpeg, wrong_type)},
      {"not TIFF", WithSegment(jpeg, not_tiff)},
      {"directory outside the segment", WithSegment(jpeg, directory_outside)},
      {"segment cut short", WithSegment(jpeg, six).substr(0, 2 + 20)},
      {"length beyond the file", WithSegment(jpeg, six).substr(0, 2 + six.size() - 1)},
      {"not a JPEG", six},
      {"empty", ""},
      {"after the first scan", jpeg.substr(0, jpeg.size() - 2) + six + "\xFF\xD9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Orientation(c.bytes), 0);
  }
}

// A 3 x 2 picture at 8 bits a pixel, each index its own: where each pixel goes.
TEST(Upright, TurnsAndMirrorsBottomUpRows) {
  // Top row 0 1 2, bottom row 3 4 5; the file stores the bottom row first.
  bmp::Bitmap b;
  b.empty = false;
  b.width = 3;
  b.height = 2;
  b.bit_count = 8;
  b.colour_table.resize(256);
  b.pixels = {3, 4, 5, 0, 0, 1, 2, 0};
  struct Case {
    int orientation, width, height;
    std::vector<std::uint8_t> top_down;  // the rows from the top, without padding
  } cases[] = {
      {1, 3, 2, {0, 1, 2, 3, 4, 5}}, {2, 3, 2, {2, 1, 0, 5, 4, 3}}, {3, 3, 2, {5, 4, 3, 2, 1, 0}},
      {4, 3, 2, {3, 4, 5, 0, 1, 2}}, {5, 2, 3, {0, 3, 1, 4, 2, 5}}, {6, 2, 3, {3, 0, 4, 1, 5, 2}},
      {7, 2, 3, {5, 2, 4, 1, 3, 0}}, {8, 2, 3, {2, 5, 1, 4, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const bmp::Bitmap u = Upright(b, c.orientation);
    ASSERT_EQ(u.width, c.width);
    ASSERT_EQ(u.height, c.height);
    const auto stride = static_cast<std::size_t>(bmp::Stride(u.width, 8));
    ASSERT_EQ(u.pixels.size(), stride * static_cast<std::size_t>(c.height));
    std::vector<std::uint8_t> top_down;
    for (int y = c.height - 1; y >= 0; --y) {
      for (int x = 0; x < c.width; ++x) top_down.push_back(u.pixels[y * stride + x]);
      for (std::size_t i = static_cast<std::size_t>(c.width); i < stride; ++i) {
        EXPECT_EQ(u.pixels[y * stride + i], 0) << "alignment byte";
      }
    }
    EXPECT_EQ(top_down, c.top_down);
    EXPECT_EQ(u.colour_table.size(), 256u);
  }
}

}  // namespace
}  // namespace wallpaper
