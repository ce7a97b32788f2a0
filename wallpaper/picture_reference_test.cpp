// PNG and WebP decoding checked against the reference decoders: pngtopnm (netpbm) over every
// PNG colour type and bit depth, interlaced and with transparency, and dwebp (libwebp's own
// program) over lossy, lossless, alpha and an animation's first frame; the headers' sizes
// against theirs. The pictures are made by ImageMagick and cwebp / img2webp, as processes of
// their own: tests for the Linux build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bmp/testing/recording_files.h"
#include "wallpaper/png_image.h"
#include "wallpaper/testing/reference.h"
#include "wallpaper/webp_image.h"

namespace {

using bmp::testing::MemorySource;
using wallpaper::testing::Convert;
using wallpaper::testing::HeaderOf;
using wallpaper::testing::Rgb;
using wallpaper::testing::ShellOutput;

const std::string kGrey = "-size 33x17 gradient:black-white -colorspace Gray";
const std::string kColour = "-size 33x17 gradient:red-blue -swirl 90";
const std::string kAlpha = "-alpha set -channel A -fx i/w +channel";
// One grey made transparent: a tRNS chunk for a picture without alpha. (pngtopnm takes no
// notice of the tRNS chunk of an RGB picture.)
const std::string kTransparentCorner = "-fill white -draw 'rectangle 0,0 5,5' -transparent white";
// Taller than a batch of rows: 150 rows go in three.
const std::string kTallColour = "-size 33x150 gradient:red-blue -swirl 90";
const std::string kTallGrey = "-size 33x150 gradient:black-white -colorspace Gray";

std::string Png(const std::string& source, int colour_type, int depth,
                const std::string& more = "") {
  return Convert(source + " " + more + " -depth " + std::to_string(depth) +
                     " -define png:color-type=" + std::to_string(colour_type) +
                     " -define png:bit-depth=" + std::to_string(depth),
                 "out.png");
}

// Every sample within tolerance of the reference's.
::testing::AssertionResult Matches(const Rgb& got, const Rgb& want, int tolerance) {
  if (got.width != want.width || got.height != want.height) {
    return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height << " for "
                                         << want.width << "x" << want.height;
  }
  for (std::size_t i = 0; i < want.rgb.size(); ++i) {
    if (std::abs(got.rgb[i] - want.rgb[i]) > tolerance) {
      return ::testing::AssertionFailure()
             << "sample " << i << " (pixel " << i / 3 % want.width << "," << i / 3 / want.width
             << "): " << int(got.rgb[i]) << " for " << int(want.rgb[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// The size a reference decoder gives, as a header tells it.
wallpaper::PictureHeader SizeOf(const Rgb& picture) {
  return {static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height)};
}

bmp::Bitmap DecodePng(const std::string& png) {
  MemorySource file(png);
  return wallpaper::ReadPng(file);
}
bmp::Bitmap DecodeWebp(const std::string& webp) {
  MemorySource file(webp);
  return wallpaper::ReadWebp(file);
}

TEST(PngDecode, EveryColourTypeAndDepthAsPngtopnmGivesIt) {
  const struct {
    const char* name;
    std::string png;
    // pngtopnm mixes 16-bit alpha in its own rounding: one step apart at most.
    int tolerance;
  } kCases[] = {
      {"grey 1", Png(kGrey, 0, 1), 0},
      {"grey 2", Png(kGrey, 0, 2), 0},
      {"grey 4", Png(kGrey, 0, 4), 0},
      {"grey 8", Png(kGrey, 0, 8), 0},
      {"grey 16", Png(kGrey, 0, 16), 0},
      {"grey alpha 8", Png(kGrey, 4, 8, kAlpha), 0},
      {"grey alpha 16", Png(kGrey, 4, 16, kAlpha), 1},
      {"rgb 8", Png(kColour, 2, 8), 0},
      {"rgb 16", Png(kColour, 2, 16), 0},
      {"rgba 8", Png(kColour, 6, 8, kAlpha), 0},
      {"rgba 16", Png(kColour, 6, 16, kAlpha), 1},
      {"palette 1", Png(kColour, 3, 1, "-colors 2"), 0},
      {"palette 2", Png(kColour, 3, 2, "-colors 4"), 0},
      {"palette 4", Png(kColour, 3, 4, "-colors 16"), 0},
      {"palette 8", Png(kColour, 3, 8, "-colors 200"), 0},
      {"palette with tRNS", Png(kColour, 3, 8, kAlpha + " -colors 64"), 0},
      {"grey 8 with tRNS", Png(kGrey, 0, 8, kTransparentCorner), 0},
      {"rgb 8, 150 rows", Png(kTallColour, 2, 8), 0},
      {"palette 8, 150 rows", Png(kTallColour, 3, 8, "-colors 200"), 0},
      {"grey 4, 150 rows", Png(kTallGrey, 0, 4), 0},
      {"rgba 8, 150 rows", Png(kTallColour, 6, 8, kAlpha), 0},
      {"interlaced rgb 8", Png(kColour, 2, 8, "-interlace PNG"), 0},
      {"interlaced palette 4", Png(kColour, 3, 4, "-colors 16 -interlace PNG"), 0},
      {"interlaced grey alpha 16", Png(kGrey, 4, 16, kAlpha + " -interlace PNG"), 1},
      {"interlaced, 1 x 1", Convert("-size 1x1 xc:orange -interlace PNG", "out.png"), 0},
      {"interlaced, 3 x 200", Convert("-size 3x200 gradient:red-blue -interlace PNG", "out.png"),
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const bmp::Bitmap bitmap = DecodePng(c.png);
    EXPECT_EQ(bitmap.bit_count, 24);
    EXPECT_GT(bitmap.height, 0);  // bottom row first
    const Rgb reference = wallpaper::testing::Pngtopnm(c.png);
    EXPECT_TRUE(Matches(wallpaper::testing::PixelsOf(bitmap), reference, c.tolerance));
    EXPECT_EQ(HeaderOf(wallpaper::PngReader(), c.png), SizeOf(reference));
    // The row ends are zero bytes.
    const std::uint64_t stride = bmp::Stride(bitmap.width, 24);
    for (std::int32_t y = 0; y < bitmap.height; ++y) {
      for (std::uint64_t b = std::uint64_t(bitmap.width) * 3; b < stride; ++b) {
        ASSERT_EQ(bitmap.pixels[y * stride + b], 0);
      }
    }
  }
}

TEST(WebpDecode, AsDwebpGivesIt) {
  const std::string colour = Convert(kColour, "in.png");
  const std::string alpha = Convert(kColour + " " + kAlpha, "in.png");
  const std::string other = Convert("-size 33x17 plasma:fractal -seed 3", "in.png");
  const auto webp = [](const std::string& command, const std::string& a,
                       const std::string& b = "") {
    return ShellOutput(command + " >/dev/null 2>&1 && cat '%/out.webp'",
                       {{"a.png", a}, {"b.png", b}});
  };
  const std::string animation =
      webp("img2webp -lossless '%/a.png' -d 80 -lossy '%/b.png' -o '%/out.webp'", colour, other);
  const struct {
    const char* name;
    std::string webp;
    std::string reference;  // what dwebp is given: the same file, or the first frame alone
  } kCases[] = {
      {"lossy", webp("cwebp -q 80 '%/a.png' -o '%/out.webp'", colour), ""},
      {"lossless", webp("cwebp -lossless '%/a.png' -o '%/out.webp'", colour), ""},
      {"lossy with alpha", webp("cwebp -q 70 '%/a.png' -o '%/out.webp'", alpha), ""},
      {"lossless with alpha", webp("cwebp -lossless '%/a.png' -o '%/out.webp'", alpha), ""},
      {"animation: its first frame", animation,
       ShellOutput("webpmux -get frame 1 '%/in.webp' -o '%/f1.webp' >/dev/null 2>&1 && "
                   "cat '%/f1.webp'",
                   {{"in.webp", animation}})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const bmp::Bitmap bitmap = DecodeWebp(c.webp);
    EXPECT_EQ(bitmap.bit_count, 24);
    EXPECT_GT(bitmap.height, 0);
    const Rgb reference = wallpaper::testing::Dwebp(c.reference.empty() ? c.webp : c.reference);
    EXPECT_TRUE(Matches(wallpaper::testing::PixelsOf(bitmap), reference, 0));
    EXPECT_EQ(HeaderOf(wallpaper::WebpReader(), c.webp), SizeOf(reference));
  }
}

}  // namespace
