// HEIF, AVIF and JPEG XL decoding checked against each format's own decoder: heif-convert
// (libheif, the same library: exactly, or within one step where libheif brings more than 8
// bits to 8 its own way), avifdec (libavif: its own conversion from YCbCr, one step apart at
// most) and djxl (libjxl: exactly where lossless). The files are made at test time by Debian's
// encoders, heif-enc, avifenc and cjxl, from pictures ImageMagick draws: tests for the Linux
// build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/failure.h"
#include "bmp/testing/recording_files.h"
#include "wallpaper/heif_image.h"
#include "wallpaper/jxl_image.h"
#include "wallpaper/testing/exif.h"
#include "wallpaper/testing/heif_grid.h"
#include "wallpaper/testing/make_jpeg.h"
#include "wallpaper/testing/reference.h"

namespace {

using bmp::testing::MemorySource;
using wallpaper::testing::Convert;
using wallpaper::testing::Rgb;
using wallpaper::testing::ShellOutput;

// Pictures of odd sizes, as PNG: 8-bit, 16-bit, with alpha, grey.
const std::string kColour = "-size 33x17 gradient:red-blue -swirl 90";
const std::string kAlpha = "-alpha set -channel A -fx i/w +channel";
std::string Png(const std::string& picture, int colour_type, int depth) {
  return Convert(picture + " -depth " + std::to_string(depth) +
                     " -define png:color-type=" + std::to_string(colour_type) +
                     " -define png:bit-depth=" + std::to_string(depth),
                 "a.png");
}
std::string Png8(const std::string& picture) { return Png(picture, 2, 8); }
std::string Png16(const std::string& picture) { return Png(picture, 2, 16); }
std::string Png8Alpha(const std::string& picture) { return Png(picture + " " + kAlpha, 6, 8); }

// What an encoder's command makes of the PNGs a.png (and b.png): %/out.EXT.
std::string Encode(const std::string& command, const std::string& extension, const std::string& a,
                   const std::string& b = "") {
  return ShellOutput(command + " >/dev/null 2>&1 && cat '%/out." + extension + "'",
                     {{"a.png", a}, {"b.png", b}});
}

::testing::AssertionResult Matches(const Rgb& got, const Rgb& want, int tolerance) {
  if (got.width != want.width || got.height != want.height) {
    return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height << " for "
                                         << want.width << "x" << want.height;
  }
  int worst = 0;
  for (std::size_t i = 0; i < want.rgb.size(); ++i) {
    worst = std::max(worst, std::abs(got.rgb[i] - want.rgb[i]));
    if (std::abs(got.rgb[i] - want.rgb[i]) > tolerance) {
      return ::testing::AssertionFailure()
             << "sample " << i << " (pixel " << i / 3 % want.width << "," << i / 3 / want.width
             << "): " << int(got.rgb[i]) << " for " << int(want.rgb[i]);
    }
  }
  return ::testing::AssertionSuccess() << "worst " << worst;
}

Rgb DecodeHeif(const std::string& bytes, int* exif_orientation = nullptr) {
  MemorySource file(bytes);
  return wallpaper::testing::PixelsOf(
      wallpaper::ReadHeif(file, wallpaper::messages::kHeifError, exif_orientation));
}

// A JPEG photo of 40 x 24 stored on its side: Exif Orientation 6.
std::string SidewaysJpeg() {
  return wallpaper::testing::WithSegment(wallpaper::testing::MakeJpeg({.width = 40, .height = 24}),
                                         wallpaper::testing::ExifSegment(6, true));
}
std::string EncodeJpeg(const std::string& command, const std::string& extension,
                       const std::string& jpeg) {
  return ShellOutput(command + " >/dev/null 2>&1 && cat '%/out." + extension + "'",
                     {{"a.jpg", jpeg}});
}
Rgb DecodeJxl(const std::string& bytes) {
  MemorySource file(bytes);
  return wallpaper::testing::PixelsOf(wallpaper::ReadJxl(file));
}

TEST(HeifDecode, AsHeifConvertGivesIt) {
  const std::string colour = Png8(kColour);
  const std::string other = Png8("-size 33x17 plasma:fractal -seed 3");
  const struct {
    const char* name;
    std::string heic;
    int tolerance;
  } kCases[] = {
      {"8-bit", Encode("heif-enc -q 80 '%/a.png' -o '%/out.heic'", "heic", colour), 0},
      // libheif brings 10 bits to 8 its own way; heif-convert's PNG keeps 16 for pnmdepth.
      {"10-bit", Encode("heif-enc -b 10 -q 80 '%/a.png' -o '%/out.heic'", "heic", Png16(kColour)),
       1},
      {"lossless", Encode("heif-enc -L '%/a.png' -o '%/out.heic'", "heic", colour), 0},
      {"alpha", Encode("heif-enc -q 90 '%/a.png' -o '%/out.heic'", "heic", Png8Alpha(kColour)), 0},
      {"5 x 3",
       Encode("heif-enc '%/a.png' -o '%/out.heic'", "heic", Png8("-size 5x3 gradient:yellow-navy")),
       0},
      {"two images and a thumbnail: the primary one",
       Encode("heif-enc -t 8 '%/a.png' '%/b.png' -o '%/out.heic'", "heic", colour, other), 0},
      {"a grid of 2 x 2 tiles, cropped to 120 x 100",
       wallpaper::testing::GridHeic("-size 128x128 gradient:red-blue -swirl 120", 2, 2, 120, 100),
       0},
      {"a grid of 3 x 1 tiles",
       wallpaper::testing::GridHeic("-size 192x64 plasma:fractal -seed 5", 3, 1, 192, 64), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(
        Matches(DecodeHeif(c.heic), wallpaper::testing::HeifConvert(c.heic, "heic"), c.tolerance));
  }
}

TEST(AvifDecode, AsAvifdecAndHeifConvertGiveIt) {
  const std::string colour = Png8(kColour);
  const struct {
    const char* name;
    std::string avif;
    int heif_convert_tolerance;  // 0 at 8 bits, where libheif's own rounding does not come in
  } kCases[] = {
      {"8-bit 4:2:0", Encode("avifenc '%/a.png' '%/out.avif'", "avif", colour), 0},
      {"8-bit 4:4:4", Encode("avifenc -y 444 '%/a.png' '%/out.avif'", "avif", colour), 0},
      {"10-bit", Encode("avifenc -d 10 '%/a.png' '%/out.avif'", "avif", Png16(kColour)), 1},
      {"12-bit", Encode("avifenc -d 12 '%/a.png' '%/out.avif'", "avif", Png16(kColour)), 1},
      {"alpha", Encode("avifenc '%/a.png' '%/out.avif'", "avif", Png8Alpha(kColour)), 0},
      {"grid of 2 x 2",
       Encode("avifenc -g 2x2 '%/a.png' '%/out.avif'", "avif",
              Png8("-size 128x128 gradient:red-blue -swirl 90")),
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Rgb got = DecodeHeif(c.avif);
    EXPECT_TRUE(Matches(got, wallpaper::testing::Avifdec(c.avif), 1)) << "avifdec";
    EXPECT_TRUE(
        Matches(got, wallpaper::testing::HeifConvert(c.avif, "avif"), c.heif_convert_tolerance))
        << "heif-convert";
  }
}

// irot and imir, as heif-convert applies them (avifdec writes the pixels as coded).
TEST(AvifDecode, TurnedAndMirroredAsHeifConvertShowsIt) {
  const std::string colour = Png8(kColour);
  for (const char* options :
       {"--irot 1", "--irot 2", "--irot 3", "--imir 0", "--imir 1", "--irot 1 --imir 1"}) {
    SCOPED_TRACE(options);
    const std::string avif =
        Encode(std::string("avifenc ") + options + " '%/a.png' '%/out.avif'", "avif", colour);
    EXPECT_TRUE(Matches(DecodeHeif(avif), wallpaper::testing::HeifConvert(avif, "avif"), 0));
  }
}

// The Exif Orientation is kept for Upright only where it is the file's one orientation:
// heif-enc keeps a JPEG's Exif as it is, avifenc turns the picture by irot and imir as well.
TEST(HeifDecode, ExifOrientationOnlyWhereTheFileHasNoTurnsOfItsOwn) {
  const std::string jpeg = SidewaysJpeg();
  const std::string heic = EncodeJpeg("heif-enc -q 90 '%/a.jpg' -o '%/out.heic'", "heic", jpeg);
  const std::string avif = EncodeJpeg("avifenc '%/a.jpg' '%/out.avif'", "avif", jpeg);
  int orientation = -1;
  EXPECT_TRUE(
      Matches(DecodeHeif(heic, &orientation), wallpaper::testing::HeifConvert(heic, "heic"), 0));
  EXPECT_EQ(orientation, 6);
  const Rgb turned = DecodeHeif(avif, &orientation);
  EXPECT_TRUE(Matches(turned, wallpaper::testing::HeifConvert(avif, "avif"), 0));
  EXPECT_EQ(turned.width, 24);
  EXPECT_EQ(orientation, 0);
}

// The readers' header comes from the first meta box, before decoding: a file whose boxes libheif
// reads otherwise (another meta box, another size) is refused, never decoded to a size its
// header does not give.
TEST(HeifDecode, BoxesLibheifReadsOtherwiseAreADamagedFile) {
  const std::string colour = Png8(kColour);
  const std::string heic = Encode("heif-enc -q 80 '%/a.png' -o '%/out.heic'", "heic", colour);
  const std::string avif = Encode("avifenc '%/a.png' '%/out.avif'", "avif", colour);
  const struct {
    const char* name;
    std::string file;
    const wallpaper::PictureReader& reader;
    std::uint32_t header_width, header_height;
  } kCases[] = {
      {"HEIF, a meta box of another size first", wallpaper::testing::WithFirstMeta(heic, 16, 16),
       wallpaper::HeifReader(), 16, 16},
      {"AVIF, a meta box of another size first", wallpaper::testing::WithFirstMeta(avif, 16, 16),
       wallpaper::AvifReader(), 16, 16},
      {"AVIF, its meta box twice", wallpaper::testing::WithFirstMeta(avif, 33, 17),
       wallpaper::AvifReader(), 33, 17},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wallpaper::testing::HeaderOf(c.reader, c.file),
              (wallpaper::PictureHeader{c.header_width, c.header_height}));
    const std::string extension = &c.reader == &wallpaper::HeifReader() ? "heic" : "avif";
    const Rgb theirs = wallpaper::testing::HeifConvert(c.file, extension);
    EXPECT_EQ(theirs.width, 33);
    EXPECT_EQ(theirs.height, 17);
    try {
      DecodeHeif(c.file);
      ADD_FAILURE() << "decoded";
    } catch (const base::Failure& e) {
      EXPECT_TRUE(e.IsInvalidPicture());
    }
  }
}

TEST(JxlDecode, AsDjxlGivesIt) {
  const std::string colour = Png8(kColour);
  // djxl runs the SIMD code of the machine, the reader libjxl's portable code: lossy pictures
  // may round one step apart.
  const struct {
    const char* name;
    std::string jxl;
    int tolerance;
  } kCases[] = {
      {"lossy", Encode("cjxl '%/a.png' '%/out.jxl'", "jxl", colour), 1},
      {"lossless", Encode("cjxl -d 0 '%/a.png' '%/out.jxl'", "jxl", colour), 0},
      {"16-bit lossless", Encode("cjxl -d 0 '%/a.png' '%/out.jxl'", "jxl", Png16(kColour)), 0},
      {"alpha", Encode("cjxl '%/a.png' '%/out.jxl'", "jxl", Png8Alpha(kColour)), 1},
      {"grey",
       Encode("cjxl '%/a.png' '%/out.jxl'", "jxl",
              Png("-size 33x17 gradient:black-white -colorspace Gray", 0, 8)),
       1},
      {"1 x 1", Encode("cjxl '%/a.png' '%/out.jxl'", "jxl", Png8("-size 1x1 xc:orange")), 1},
      {"animation: its first frame",
       ShellOutput("convert -delay 10 '%/a.png' '%/b.png' '%/in.gif' && "
                   "cjxl '%/in.gif' '%/out.jxl' >/dev/null 2>&1 && cat '%/out.jxl'",
                   {{"a.png", colour}, {"b.png", Png8("-size 33x17 plasma:fractal -seed 3")}}),
       0},
      // cjxl takes a JPEG's Exif Orientation into the picture's own.
      {"a JPEG turned by its Exif data, recompressed",
       EncodeJpeg("cjxl '%/a.jpg' '%/out.jxl'", "jxl", SidewaysJpeg()), 1},
      {"a JPEG turned by its Exif data, coded anew",
       EncodeJpeg("cjxl -j 0 '%/a.jpg' '%/out.jxl'", "jxl", SidewaysJpeg()), 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Matches(DecodeJxl(c.jxl), wallpaper::testing::Djxl(c.jxl), c.tolerance));
  }
}

}  // namespace
