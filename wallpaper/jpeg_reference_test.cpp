// JPEG decoding and the wallpaper step checked against libjpeg's own djpeg, which makes a BMP
// too. djpeg runs as a process of its own: these tests are for the Linux build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bmp/testing/recording_files.h"
#include "platform/memory/memory_platform.h"
#include "wallpaper/jpeg_image.h"
#include "wallpaper/testing/exif.h"
#include "wallpaper/testing/make_jpeg.h"
#include "wallpaper/testing/reference.h"
#include "wallpaper/wallpaper.h"

namespace {

using bmp::testing::MemorySource;
using wallpaper::JpegImage;
using wallpaper::testing::BmpParts;
using wallpaper::testing::Djpeg;
using wallpaper::testing::ExifSegment;
using wallpaper::testing::JpegRequest;
using wallpaper::testing::MakeJpeg;
using wallpaper::testing::Stored;
using wallpaper::testing::WithSegment;

JpegImage Load(const std::string& bytes) {
  MemorySource file(bytes);
  return JpegImage::Load(file);
}

TEST(JpegDecode, PixelsAsDjpegGivesThem) {
  auto cut = [](std::string jpeg, double part) {
    return jpeg.substr(0, static_cast<std::size_t>(static_cast<double>(jpeg.size()) * part));
  };
  JpegRequest colour{.width = 37, .height = 23};
  JpegRequest progressive{.width = 61, .height = 45, .progressive = true};
  struct Case {
    const char* name;
    std::string jpeg;
    bool quantize_all;
    const char* djpeg_options;
    int bits;
  } cases[] = {
      {"baseline colour, 2x2 chroma, odd size", MakeJpeg(colour), false, "", 24},
      {"RGB with an Adobe marker",
       MakeJpeg({.width = 37, .height = 23, .stored = Stored::kRgbAdobe}), false, "", 24},
      {"RGB told by component ids only",
       MakeJpeg({.width = 37, .height = 23, .stored = Stored::kRgbPlain}), false, "", 24},
      {"progressive", MakeJpeg(progressive), false, "", 24},
      {"baseline, scan data cut short", cut(MakeJpeg({.width = 61, .height = 45}), 0.6), false, "",
       24},
      {"progressive, scan data cut short", cut(MakeJpeg(progressive), 0.5), false, "", 24},
      {"grey: quantized to 236 levels",
       MakeJpeg({.width = 37, .height = 23, .stored = Stored::kGrey}), false, "-colors 236", 8},
      {"grey progressive at 8 bits",
       MakeJpeg({.width = 37, .height = 23, .stored = Stored::kGrey, .progressive = true}), true,
       "-colors 236", 8},
      {"colour at 8 bits: two-pass quantization", MakeJpeg(colour), true, "-colors 236", 8},
      {"RGB at 8 bits", MakeJpeg({.width = 37, .height = 23, .stored = Stored::kRgbAdobe}), true,
       "-colors 236", 8},
      {"CMYK with an Adobe marker (inverted)",
       MakeJpeg({.width = 29, .height = 17, .stored = Stored::kCmykAdobe}), false, "", 24},
      {"YCCK", MakeJpeg({.width = 29, .height = 17, .stored = Stored::kYcck}), false, "", 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bmp::Bitmap mine = Load(c.jpeg).Decode(c.quantize_all);
    BmpParts theirs = Djpeg(c.jpeg, c.djpeg_options);
    ASSERT_FALSE(mine.empty);
    EXPECT_EQ(mine.header_kind, bmp::HeaderKind::kInfo);
    EXPECT_EQ(mine.compression, bmp::kBiRgb);
    EXPECT_EQ(mine.bit_count, c.bits);
    ASSERT_EQ(mine.bit_count, theirs.bits);
    ASSERT_EQ(mine.width, theirs.width);
    ASSERT_EQ(mine.height, theirs.height);  // positive: bottom row first, as djpeg's
    // The header tells the same size before any decoding.
    EXPECT_EQ(wallpaper::testing::HeaderOf(wallpaper::JpegReader(), c.jpeg),
              (wallpaper::PictureHeader{static_cast<std::uint32_t>(theirs.width),
                                        static_cast<std::uint32_t>(theirs.height)}));
    EXPECT_EQ(mine.x_pels_per_meter, 0);
    EXPECT_EQ(mine.y_pels_per_meter, 0);
    EXPECT_EQ(mine.important_colours, 0u);
    EXPECT_FALSE(mine.retained.has_value());
    if (c.bits == 8) {
      ASSERT_EQ(mine.colour_table.size(), 256u);
      EXPECT_EQ(mine.colour_table, theirs.table);
    } else {
      EXPECT_TRUE(mine.colour_table.empty());
    }
    const std::size_t stride = bmp::Stride(mine.width, mine.bit_count);
    const std::size_t used = static_cast<std::size_t>(mine.width) * mine.bit_count / 8;
    ASSERT_EQ(mine.pixels.size(), stride * static_cast<std::size_t>(mine.height));
    for (int y = 0; y < mine.height; ++y) {
      const std::uint8_t* row = mine.pixels.data() + y * stride;
      ASSERT_EQ(0, std::memcmp(row, theirs.pixels.data() + y * stride, used)) << "row " << y;
      for (std::size_t i = used; i < stride; ++i) EXPECT_EQ(row[i], 0) << "alignment byte";
    }
  }
}

// Decoded at a DCT scale, as a composed bitmap's smaller places have it: djpeg -scale's pixels,
// the sides rounded up.
TEST(JpegDecode, ScaledAsDjpegScalesIt) {
  for (const bool progressive : {false, true}) {
    const std::string jpeg = MakeJpeg({.width = 61, .height = 45, .progressive = progressive});
    for (int eighths = 1; eighths <= 8; ++eighths) {
      SCOPED_TRACE(std::to_string(eighths) + (progressive ? "/8, progressive" : "/8"));
      const bmp::Bitmap mine = Load(jpeg).Decode(false, eighths);
      const BmpParts theirs = Djpeg(jpeg, "-scale " + std::to_string(eighths) + "/8");
      ASSERT_EQ(mine.width, (61 * eighths + 7) / 8);
      ASSERT_EQ(mine.height, (45 * eighths + 7) / 8);
      ASSERT_EQ(mine.width, theirs.width);
      ASSERT_EQ(mine.height, theirs.height);
      const std::size_t stride = bmp::Stride(mine.width, 24);
      for (int y = 0; y < mine.height; ++y) {
        ASSERT_EQ(0, std::memcmp(mine.pixels.data() + y * stride, theirs.pixels.data() + y * stride,
                                 std::size_t(mine.width) * 3))
            << "row " << y;
      }
    }
  }
}

// The picture's colours on a palette display are from libjpeg's two-pass quantizer, as djpeg's.
TEST(WallpaperReference, QuantizedTableIsDjpegs) {
  const std::string jpeg = MakeJpeg({.width = 40, .height = 30});
  const BmpParts reference = Djpeg(jpeg, "-colors 236");
  for (int display_bits : {1, 4, 8}) {
    SCOPED_TRACE(display_bits);
    platform::memory::MemoryPlatform memory;
    const std::string image = memory.folder() + "photo.jpg";
    const std::string save = memory.folder() + "Solvane Wallpaper.bmp";
    memory.AddFile(image, jpeg);
    wallpaper::WriteWallpaperBitmap(memory.platform().files, memory.platform().text, display_bits,
                                    image, save);
    EXPECT_EQ(bmp::testing::ParseBmp(memory.File(save).value_or("")).table, reference.table);
  }
}

// The pixels of a BMP as rows from the top (0xRRGGBB at 24 bits, the index at 8).
std::vector<std::vector<std::uint32_t>> TopDown(const BmpParts& b) {
  const std::size_t stride = bmp::Stride(b.width, static_cast<unsigned>(b.bits));
  const int h = b.height < 0 ? -b.height : b.height;
  std::vector<std::vector<std::uint32_t>> rows(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row =
        b.pixels.data() + static_cast<std::size_t>(b.height < 0 ? y : h - 1 - y) * stride;
    for (int x = 0; x < b.width; ++x) {
      rows[static_cast<std::size_t>(y)].push_back(
          b.bits == 8 ? row[x]
                      : static_cast<std::uint32_t>(row[3 * x + 2]) << 16 |
                            static_cast<std::uint32_t>(row[3 * x + 1]) << 8 | row[3 * x]);
    }
  }
  return rows;
}

// djpeg's picture turned as the tag says, in steps of their own: mirrored along the diagonal
// first for 5 to 8, then mirrored left to right and top to bottom as each needs.
std::vector<std::vector<std::uint32_t>> Turned(std::vector<std::vector<std::uint32_t>> rows,
                                               int orientation) {
  if (orientation >= 5) {
    std::vector<std::vector<std::uint32_t>> t(rows[0].size());
    for (auto& column : t) column.resize(rows.size());
    for (std::size_t y = 0; y < rows.size(); ++y) {
      for (std::size_t x = 0; x < rows[y].size(); ++x) t[x][y] = rows[y][x];
    }
    rows = std::move(t);
  }
  const bool left_right =
      orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
  const bool top_bottom =
      orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8;
  if (left_right) {
    for (auto& row : rows) std::reverse(row.begin(), row.end());
  }
  if (top_bottom) std::reverse(rows.begin(), rows.end());
  return rows;
}

// With Upright, a JPEG of each Orientation becomes djpeg's pixels turned; without it, djpeg's
// pixels as they are, the tag whatever it says.
TEST(WallpaperReference, UprightTurnsDjpegsPixelsAsTheTagSays) {
  const std::string plain = MakeJpeg({.width = 37, .height = 23});
  for (int display_bits : {32, 8}) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
      for (bool upright : {true, false}) {
        SCOPED_TRACE(std::to_string(display_bits) + " bits, orientation " +
                     std::to_string(orientation) + (upright ? ", upright" : ", as stored"));
        const std::string jpeg =
            WithSegment(plain, ExifSegment(orientation, /*big_endian=*/orientation % 2 == 0));
        const BmpParts reference = Djpeg(jpeg, display_bits <= 8 ? "-colors 236" : "");
        platform::memory::MemoryPlatform memory;
        const std::string image = memory.folder() + "photo.jpg";
        const std::string save = memory.folder() + "Solvane Wallpaper.bmp";
        memory.AddFile(image, jpeg);
        wallpaper::WriteWallpaperBitmap(memory.platform().files, memory.platform().text,
                                        display_bits, image, save, upright);
        const std::string written = memory.File(save).value_or("");
        const BmpParts mine = bmp::testing::ParseBmp(written);
        EXPECT_EQ(mine.table, reference.table);
        EXPECT_GT(mine.height, 0);  // bottom row first, as djpeg's
        EXPECT_EQ(TopDown(mine),
                  upright ? Turned(TopDown(reference), orientation) : TopDown(reference));
        if (!upright || orientation == 1) {
          memory.AddFile(image, plain);
          wallpaper::WriteWallpaperBitmap(memory.platform().files, memory.platform().text,
                                          display_bits, image, save, upright);
          EXPECT_EQ(memory.File(save).value_or(""), written) << "not the file without the tag";
        }
      }
    }
  }
}

}  // namespace
