// JPEG loading and decoding, checked against libjpeg's own djpeg where it makes a BMP too.
#include "wallpaper/jpeg_image.h"

#include <gtest/gtest.h>
#include <jerror.h>
#include <jpeglib.h>

#include <cstring>
#include <functional>
#include <stdexcept>

#include "platform/errors.h"
#include "wallpaper/testing/make_jpeg.h"
#include "wallpaper/testing/reference.h"

// Under AddressSanitizer an allocation that cannot succeed fails as it does without it,
// instead of ending the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using wallpaper::TJPEGImage;
using wallpaper::testing::BmpParts;
using wallpaper::testing::Djpeg;
using wallpaper::testing::JpegSpec;
using wallpaper::testing::MakeJpeg;
using wallpaper::testing::Stored;

class MemoryFile : public platform::ReadableFile {
 public:
  explicit MemoryFile(std::string bytes, std::uint64_t claimed_size = kTrueSize)
      : bytes_(std::move(bytes)), size_(claimed_size == kTrueSize ? bytes_.size() : claimed_size) {}
  std::uint64_t Size() override { return size_; }
  std::size_t Read(void* buffer, std::size_t n) override {
    std::size_t left = bytes_.size() - position_;
    if (n > left) n = left;
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }
  static constexpr std::uint64_t kTrueSize = ~std::uint64_t{0};

 private:
  std::string bytes_;
  std::uint64_t size_;
  std::size_t position_ = 0;
};

TJPEGImage Load(const std::string& bytes) {
  MemoryFile file(bytes);
  return TJPEGImage::Load(file);
}

// Offsets of the markers before the first scan, in file order, with their codes.
std::vector<std::pair<std::size_t, std::uint8_t>> HeaderMarkers(const std::string& jpeg) {
  std::vector<std::pair<std::size_t, std::uint8_t>> markers;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    auto code = static_cast<std::uint8_t>(jpeg[at + 1]);
    markers.emplace_back(at, code);
    if (code == 0xDA) break;
    at += 2 +
          (static_cast<std::uint8_t>(jpeg[at + 2]) << 8 | static_cast<std::uint8_t>(jpeg[at + 3]));
  }
  return markers;
}

std::size_t MarkerOffset(const std::string& jpeg, std::uint8_t code) {
  for (auto [at, c] : HeaderMarkers(jpeg)) {
    if (c == code) return at;
  }
  throw std::runtime_error("marker not found");
}

// The same file claiming another size in its frame header.
std::string WithSize(std::string jpeg, unsigned width, unsigned height) {
  std::size_t sof = MarkerOffset(jpeg, 0xC0);
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height & 0xFF);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

int JpegCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::EJPEG& e) {
    return e.Code();
  }
  return -1;
}

TEST(JpegDecode, PixelsAsDjpegGivesThem) {
  auto cut = [](std::string jpeg, double part) {
    return jpeg.substr(0, static_cast<std::size_t>(static_cast<double>(jpeg.size()) * part));
  };
  JpegSpec colour{.width = 37, .height = 23};
  JpegSpec progressive{.width = 61, .height = 45, .progressive = true};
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
    bmp::TBitmap mine = Load(c.jpeg).Decode(c.quantize_all);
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

TEST(JpegDecode, SmallestColourAndGreyPictures) {
  bmp::TBitmap colour = Load(MakeJpeg({.width = 3, .height = 2})).Decode(false);
  EXPECT_EQ(colour.bit_count, 24);
  EXPECT_EQ(colour.width, 3);
  EXPECT_EQ(colour.height, 2);
  EXPECT_EQ(colour.pixels.size(), 24u);  // stride 12
  EXPECT_TRUE(colour.colour_table.empty());

  bmp::TBitmap grey =
      Load(MakeJpeg({.width = 3, .height = 2, .stored = Stored::kGrey})).Decode(false);
  EXPECT_EQ(grey.bit_count, 8);
  EXPECT_EQ(grey.pixels.size(), 8u);  // stride 4
  ASSERT_EQ(grey.colour_table.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    auto level = static_cast<std::uint8_t>(i < 236 ? (255 * i + 117) / 235 : 0);
    EXPECT_EQ(grey.colour_table[i], (bmp::RgbQuad{level, level, level, 0})) << "entry " << i;
  }
}

// Solid blocks of known ink: every way of storing CMYK gives the same colours.
TEST(JpegDecode, CmykBecomesColour) {
  struct Ink {
    std::uint8_t c, m, y, k;
  } inks[] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 200, 100, 0}, {30, 60, 90, 120}, {0, 0, 0, 255}};
  const int n = static_cast<int>(std::size(inks));
  auto pixels = [&](bool inverted) {
    std::vector<std::uint8_t> p;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8 * n; ++x) {
        const Ink& ink = inks[x / 8];
        for (std::uint8_t v : {ink.c, ink.m, ink.y, ink.k}) {
          p.push_back(inverted ? static_cast<std::uint8_t>(255 - v) : v);
        }
      }
    }
    return p;
  };
  struct Case {
    const char* name;
    Stored stored;
    bool inverted;  // as Adobe's applications write the samples
  } cases[] = {{"Adobe CMYK", Stored::kCmykAdobe, true},
               {"CMYK without marker", Stored::kCmykPlain, false},
               {"YCCK", Stored::kYcck, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string jpeg = MakeJpeg({.width = 8 * n,
                                 .height = 8,
                                 .stored = c.stored,
                                 .pixels = pixels(c.inverted),
                                 .quality = 100});
    bmp::TBitmap colour = Load(jpeg).Decode(false);
    ASSERT_EQ(colour.bit_count, 24);
    bmp::TBitmap quantized = Load(jpeg).Decode(true);
    ASSERT_EQ(quantized.bit_count, 8);
    ASSERT_EQ(quantized.colour_table.size(), 256u);
    const std::size_t stride8 = bmp::Stride(8 * n, 8);
    for (int b = 0; b < n; ++b) {
      const Ink& ink = inks[b];
      const int red = (255 - ink.c) * (255 - ink.k) / 255;
      const int green = (255 - ink.m) * (255 - ink.k) / 255;
      const int blue = (255 - ink.y) * (255 - ink.k) / 255;
      const std::uint8_t* px = colour.pixels.data() + 3 * (8 * b + 3);
      EXPECT_NEAR(px[0], blue, 3) << "block " << b;
      EXPECT_NEAR(px[1], green, 3) << "block " << b;
      EXPECT_NEAR(px[2], red, 3) << "block " << b;
      // Dithered over its block, the quantized picture averages to the same colour.
      int sum[3] = {0, 0, 0};
      for (int y = 0; y < 8; ++y) {
        for (int x = 8 * b; x < 8 * b + 8; ++x) {
          const bmp::RgbQuad& q = quantized.colour_table[quantized.pixels[y * stride8 + x]];
          sum[0] += q.blue;
          sum[1] += q.green;
          sum[2] += q.red;
        }
      }
      EXPECT_NEAR(sum[0] / 64, blue, 24) << "block " << b;
      EXPECT_NEAR(sum[1] / 64, green, 24) << "block " << b;
      EXPECT_NEAR(sum[2] / 64, red, 24) << "block " << b;
    }
  }
}

TEST(JpegLoad, HeaderTellsSizeAndKind) {
  TJPEGImage colour = Load(MakeJpeg({.width = 37, .height = 23}));
  EXPECT_EQ(colour.width, 37u);
  EXPECT_EQ(colour.height, 23u);
  EXPECT_FALSE(colour.grayscale);
  EXPECT_FALSE(colour.progressive);
  TJPEGImage grey =
      Load(MakeJpeg({.width = 5, .height = 4, .stored = Stored::kGrey, .progressive = true}));
  EXPECT_TRUE(grey.grayscale);
  EXPECT_TRUE(grey.progressive);
}

TEST(JpegLoad, RejectedHeadersRaiseTheLibrarysCode) {
  const std::string jpeg = MakeJpeg({.width = 16, .height = 16});
  std::string twelve_bits = jpeg;
  twelve_bits[MarkerOffset(jpeg, 0xC0) + 4] = 12;
  const std::size_t after_sof = MarkerOffset(jpeg, 0xC0) + 2 +
                                (static_cast<std::uint8_t>(jpeg[MarkerOffset(jpeg, 0xC0) + 3]));
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  } cases[] = {
      {"a BMP file", std::string("BM\x3e\0\0\0\0\0\0\0\x36\0\0\0", 14) + std::string(48, '\0'),
       JERR_NO_SOI},
      {"data ending before the first scan", jpeg.substr(0, after_sof), JERR_SOF_NO_SOS},
      {"12-bit samples", twelve_bits, JERR_BAD_PRECISION},
      {"two components", MakeJpeg({.width = 8, .height = 8, .stored = Stored::kTwoComponents}),
       JERR_CONVERSION_NOTIMPL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JpegCode([&] { Load(c.bytes); }), c.code);
  }
}

TEST(JpegLoad, EmptyFileLoadsButDoesNotDecode) {
  TJPEGImage empty = Load("");
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(JpegCode([&] { std::move(empty).Decode(false); }), JERR_INPUT_EMPTY);
}

TEST(JpegDecode, ErrorInALaterScanFails) {
  std::string jpeg = MakeJpeg({.width = 32, .height = 32, .progressive = true});
  // The second scan's first component selector names no component of the frame.
  const std::size_t first_sos = MarkerOffset(jpeg, 0xDA);
  std::size_t second = jpeg.find("\xFF\xDA", first_sos + 2);
  ASSERT_NE(second, std::string::npos);
  jpeg[second + 5] = 0x77;
  TJPEGImage image = Load(jpeg);  // the header up to the first scan is sound
  EXPECT_EQ(JpegCode([&] { std::move(image).Decode(false); }), JERR_BAD_COMPONENT_ID);
}

TEST(JpegDecode, PixelBufferAboveTheBoundIsRefusedBeforeDecoding) {
  const std::string colour = MakeJpeg({.width = 16, .height = 16});
  const std::string grey = MakeJpeg({.width = 16, .height = 16, .stored = Stored::kGrey});
  struct Case {
    const char* name;
    std::string jpeg;
    bool quantize_all;
  } cases[] = {
      {"largest frame, 24 bits", WithSize(colour, 65500, 65500), false},
      {"largest frame, 8 bits", WithSize(colour, 65500, 65500), true},
      // 8 bits: stride 32768, so one row more than 1 GiB.
      {"just above the bound", WithSize(grey, 32768, 32769), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJPEGImage image = Load(c.jpeg);
    EXPECT_THROW(std::move(image).Decode(c.quantize_all), platform::EOutOfResources);
  }
}

TEST(JpegLoad, FileThatCannotBeHeldOrRead) {
  const std::string jpeg = MakeJpeg({.width = 8, .height = 8});
  MemoryFile huge(jpeg, std::uint64_t{1} << 62);
  try {
    TJPEGImage::Load(huge);
    ADD_FAILURE() << "loaded";
  } catch (const platform::EStreamError& e) {
    EXPECT_EQ(e.Message(), platform::messages::kMemoryStreamError);
  }
  MemoryFile shorter(jpeg, jpeg.size() + 1);
  EXPECT_THROW(TJPEGImage::Load(shorter), platform::EReadError);
}

}  // namespace
