// JPEG decoding and the wallpaper step checked against libjpeg's own djpeg, which makes a BMP
// too. djpeg runs as a process of its own: these tests are for the Linux build.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bmp/testing/recording_files.h"
#include "platform/memory/memory_platform.h"
#include "wallpaper/jpeg_image.h"
#include "wallpaper/testing/make_jpeg.h"
#include "wallpaper/testing/reference.h"
#include "wallpaper/wallpaper.h"

namespace {

using bmp::testing::MemorySource;
using wallpaper::JpegImage;
using wallpaper::testing::BmpParts;
using wallpaper::testing::Djpeg;
using wallpaper::testing::JpegRequest;
using wallpaper::testing::MakeJpeg;
using wallpaper::testing::Stored;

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

}  // namespace
