// HEIF, AVIF and JPEG XL decoding checked against each format's own decoder: heif-convert
// (libheif, the same library: exactly, or within one step where libheif brings more than 8
// bits to 8 its own way), avifdec (libavif: its own conversion from YCbCr, one step apart at
// most) and djxl (libjxl). The files are made at test time by Debian's encoders, heif-enc,
// avifenc and cjxl, from pictures ImageMagick draws: tests for the Linux build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bmp/testing/recording_files.h"
#include "wallpaper/heif_image.h"
#include "wallpaper/jxl_image.h"
#include "wallpaper/testing/exif.h"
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

// --- A grid HEIC, as phones store their photos: tiles that heif-enc codes one by one, put
// together here in one file under a grid image item that crops them to its size.

std::uint32_t Be(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<std::uint8_t>(b.at(at + i));
  return v;
}
std::string Be(std::uint32_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(v >> (8 * i));
  return out;
}
std::string Box(const std::string& type, const std::string& payload) {
  return Be(static_cast<std::uint32_t>(8 + payload.size()), 4) + type + payload;
}
// The payload of the first box of that type among the boxes in b[at, end).
std::string Child(const std::string& b, const std::string& type, std::size_t at = 0,
                  std::size_t end = std::string::npos) {
  end = std::min(end, b.size());
  while (at + 8 <= end) {
    const std::uint32_t size = Be(b, at, 4);
    if (size < 8 || at + size > end) break;
    if (b.compare(at + 4, 4, type) == 0) return b.substr(at + 8, size - 8);
    at += size;
  }
  throw std::runtime_error("no " + type + " box");
}

struct Tile {
  std::string hvcc;  // the whole hvcC property box
  std::string data;  // the coded picture
};

// The one image of a file heif-enc wrote for an even size: its hvcC and its data (iloc).
Tile TileOf(const std::string& heic) {
  const std::string meta = Child(heic, "meta").substr(4);
  const std::string ipco = Child(Child(meta, "iprp"), "ipco");
  const std::string hvcc = Child(ipco, "hvcC");
  const std::string iloc = Child(meta, "iloc");
  const int version = static_cast<std::uint8_t>(iloc[0]);
  const int offset_size = static_cast<std::uint8_t>(iloc[4]) >> 4;
  const int length_size = iloc[4] & 15;
  const int base_size = static_cast<std::uint8_t>(iloc[5]) >> 4;
  std::size_t at = 8;  // past the item count: the first item
  at += 2 + (version >= 1 ? 2 : 0) + 2;  // its id, construction method, data reference
  const std::uint32_t base = Be(heic, 0, 0) + (base_size ? Be(iloc, at, base_size) : 0);
  at += base_size + 2;  // one extent
  const std::uint32_t offset = Be(iloc, at, offset_size);
  const std::uint32_t length = Be(iloc, at + offset_size, length_size);
  return {Box("hvcC", hvcc), heic.substr(base + offset, length)};
}

// A grid of columns x rows tiles of tile_side pixels, shown cropped to width x height.
std::string GridHeic(const std::vector<Tile>& tiles, int columns, int rows, int tile_side,
                     int width, int height) {
  const auto n = static_cast<std::uint32_t>(tiles.size());
  const std::uint32_t grid = n + 1;
  std::string iinf = Be(0, 4) + Be(n + 1, 2);
  std::string dimg = Be(grid, 2) + Be(n, 2);
  std::string ipco, ipma = Be(0, 4) + Be(n + 1, 4);
  std::string mdat;
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t i = 1; i <= n; ++i) {
    // Flag 1: hidden, a part of the grid only.
    iinf += Box("infe", "\x02" + Be(1, 3) + Be(i, 2) + Be(0, 2) + "hvc1" + std::string(1, '\0'));
    dimg += Be(i, 2);
    ipco += tiles[i - 1].hvcc;
    offsets.push_back(static_cast<std::uint32_t>(mdat.size()));
    mdat += tiles[i - 1].data;
  }
  iinf += Box("infe", "\x02" + Be(0, 3) + Be(grid, 2) + Be(0, 2) + "grid" + std::string(1, '\0'));
  const std::uint32_t tile_ispe = n + 1, grid_ispe = n + 2;
  ipco += Box("ispe", Be(0, 4) + Be(tile_side, 4) + Be(tile_side, 4));
  ipco += Box("ispe", Be(0, 4) + Be(width, 4) + Be(height, 4));
  for (std::uint32_t i = 1; i <= n; ++i) {
    ipma += Be(i, 2) + Be(2, 1) + Be(0x80 | i, 1) + Be(tile_ispe, 1);
  }
  ipma += Be(grid, 2) + Be(1, 1) + Be(grid_ispe, 1);
  const std::string idat =
      Be(0, 2) + Be(rows - 1, 1) + Be(columns - 1, 1) + Be(width, 2) + Be(height, 2);
  const std::string ftyp = Box("ftyp", "heic" + Be(0, 4) + "mif1heic");
  // The item locations (version 1: the grid's in idat), their offsets once the size of what
  // comes before the pictures is known: it does not depend on them.
  const auto meta_with = [&](std::uint32_t data_at) {
    std::string iloc = "\x01" + Be(0, 3) + "\x44" + std::string(1, '\0') + Be(n + 1, 2);
    for (std::uint32_t i = 1; i <= n; ++i) {
      iloc += Be(i, 2) + Be(0, 2) + Be(0, 2) + Be(1, 2) + Be(data_at + offsets[i - 1], 4) +
              Be(static_cast<std::uint32_t>(tiles[i - 1].data.size()), 4);
    }
    iloc += Be(grid, 2) + Be(1, 2) + Be(0, 2) + Be(1, 2) + Be(0, 4) + Be(8, 4);
    return Box("meta", Be(0, 4) +
                           Box("hdlr", Be(0, 8) + "pict" + std::string(13, '\0')) +
                           Box("pitm", Be(0, 4) + Be(grid, 2)) + Box("iinf", iinf) +
                           Box("iref", Be(0, 4) + Box("dimg", dimg)) + Box("iloc", iloc) +
                           Box("idat", idat) + Box("iprp", Box("ipco", ipco) + Box("ipma", ipma)));
  };
  const auto data_at = static_cast<std::uint32_t>(ftyp.size() + meta_with(0).size() + 8);
  return ftyp + meta_with(data_at) + Box("mdat", mdat);
}

// The picture cut into tiles of 64 x 64, each coded by heif-enc, in a grid cropped to its size.
std::string GridOf(const std::string& picture, int columns, int rows, int width, int height) {
  std::vector<Tile> tiles;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const std::string tile = Png(picture + " -crop 64x64+" + std::to_string(c * 64) + "+" +
                                       std::to_string(r * 64) + " +repage",
                                   2, 8);
      tiles.push_back(TileOf(Encode("heif-enc -q 85 '%/a.png' -o '%/out.heic'", "heic", tile)));
    }
  }
  return GridHeic(tiles, columns, rows, 64, width, height);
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
      {"alpha", Encode("heif-enc -q 90 '%/a.png' -o '%/out.heic'", "heic", Png8Alpha(kColour)),
       0},
      {"5 x 3", Encode("heif-enc '%/a.png' -o '%/out.heic'", "heic",
                       Png8("-size 5x3 gradient:yellow-navy")),
       0},
      {"two images and a thumbnail: the primary one",
       Encode("heif-enc -t 8 '%/a.png' '%/b.png' -o '%/out.heic'", "heic", colour, other), 0},
      {"a grid of 2 x 2 tiles, cropped to 120 x 100",
       GridOf("-size 128x128 gradient:red-blue -swirl 120", 2, 2, 120, 100), 0},
      {"a grid of 3 x 1 tiles", GridOf("-size 192x64 plasma:fractal -seed 5", 3, 1, 192, 64), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Matches(DecodeHeif(c.heic), wallpaper::testing::HeifConvert(c.heic, "heic"),
                        c.tolerance));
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
  for (const char* options : {"--irot 1", "--irot 2", "--irot 3", "--imir 0", "--imir 1",
                              "--irot 1 --imir 1"}) {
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
  EXPECT_TRUE(Matches(DecodeHeif(heic, &orientation), wallpaper::testing::HeifConvert(heic, "heic"),
                      0));
  EXPECT_EQ(orientation, 6);
  const Rgb turned = DecodeHeif(avif, &orientation);
  EXPECT_TRUE(Matches(turned, wallpaper::testing::HeifConvert(avif, "avif"), 0));
  EXPECT_EQ(turned.width, 24);
  EXPECT_EQ(orientation, 0);
}

TEST(JxlDecode, AsDjxlGivesIt) {
  const std::string colour = Png8(kColour);
  const struct {
    const char* name;
    std::string jxl;
  } kCases[] = {
      {"lossy", Encode("cjxl '%/a.png' '%/out.jxl'", "jxl", colour)},
      {"lossless", Encode("cjxl -d 0 '%/a.png' '%/out.jxl'", "jxl", colour)},
      {"16-bit lossless", Encode("cjxl -d 0 '%/a.png' '%/out.jxl'", "jxl", Png16(kColour))},
      {"alpha", Encode("cjxl '%/a.png' '%/out.jxl'", "jxl", Png8Alpha(kColour))},
      {"grey", Encode("cjxl '%/a.png' '%/out.jxl'", "jxl",
                      Png("-size 33x17 gradient:black-white -colorspace Gray", 0, 8))},
      {"1 x 1", Encode("cjxl '%/a.png' '%/out.jxl'", "jxl", Png8("-size 1x1 xc:orange"))},
      {"animation: its first frame",
       ShellOutput("convert -delay 10 '%/a.png' '%/b.png' '%/in.gif' && "
                   "cjxl '%/in.gif' '%/out.jxl' >/dev/null 2>&1 && cat '%/out.jxl'",
                   {{"a.png", colour}, {"b.png", Png8("-size 33x17 plasma:fractal -seed 3")}})},
      // cjxl takes a JPEG's Exif Orientation into the picture's own.
      {"a JPEG turned by its Exif data, recompressed",
       EncodeJpeg("cjxl '%/a.jpg' '%/out.jxl'", "jxl", SidewaysJpeg())},
      {"a JPEG turned by its Exif data, coded anew",
       EncodeJpeg("cjxl -j 0 '%/a.jpg' '%/out.jxl'", "jxl", SidewaysJpeg())},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The same library: exactly.
    EXPECT_TRUE(Matches(DecodeJxl(c.jxl), wallpaper::testing::Djxl(c.jxl), 0));
  }
}

}  // namespace
