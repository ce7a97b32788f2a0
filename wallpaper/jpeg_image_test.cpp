// JPEG loading and decoding from files in memory.
#include "wallpaper/jpeg_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "bmp/testing/recording_files.h"
#include "base/failure.h"
#include "wallpaper/testing/make_jpeg.h"

// Under AddressSanitizer an allocation that cannot succeed fails as it does without it,
// instead of ending the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using wallpaper::JpegImage;
using wallpaper::testing::MakeJpeg;
using wallpaper::testing::Stored;

using bmp::testing::MemorySource;

// The source is gone when this returns. That is fine because JpegImage::Load reads the rest of the
// file into the image's own buffer.
JpegImage Load(const std::string& bytes) {
  MemorySource file(bytes);
  return JpegImage::Load(file);
}

// Offsets of the markers before the first scan, in file order, with their codes.
std::vector<std::pair<std::size_t, std::uint8_t>> HeaderMarkers(const std::string& jpeg) {
  // Starts behind the two-byte start-of-image marker and hops from segment to segment, so each
  // marker must directly follow the segment before it. The loop condition keeps the two length
  // bytes inside the string.
  std::vector<std::pair<std::size_t, std::uint8_t>> markers;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    auto code = static_cast<std::uint8_t>(jpeg[at + 1]);
    markers.emplace_back(at, code);
    // The start-of-scan marker is recorded before the walk ends, so MarkerOffset can find it.
    // Behind its header comes entropy-coded data, which has no length to hop by.
    if (code == 0xDA) break;
    // The big-endian length counts its own two bytes but not the marker's two. A segment starting
    // FF C0 00 11 has length 17, so the next marker is 19 bytes on.
    at += 2 +
          (static_cast<std::uint8_t>(jpeg[at + 2]) << 8 | static_cast<std::uint8_t>(jpeg[at + 3]));
  }
  return markers;
}

// Gives the offset of the marker's 0xFF byte, for the first segment with this code. Throwing on a
// missing one ends the test before it patches bytes at a meaningless place.
std::size_t MarkerOffset(const std::string& jpeg, std::uint8_t code) {
  for (auto [at, c] : HeaderMarkers(jpeg)) {
    if (c == code) return at;
  }
  throw std::runtime_error("marker not found");
}

// The same file claiming another size in its frame header.
std::string WithSize(std::string jpeg, unsigned width, unsigned height) {
  // Looks for the baseline frame header only; a progressive file has 0xC2 instead and would throw.
  // After marker, length and precision byte come height and then width, both big-endian: 65500 is
  // written as FF DC. The scan data stays that of the small picture, so the result suits tests
  // that stop before decoding.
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
  } catch (const base::Failure& e) {
    if (e.kind() != base::FailureKind::kJpeg) throw;
    // "JPEG エラー #<code>"
    return std::stoi(e.message().substr(e.message().rfind('#') + 1));
  }
  return -1;
}

// Three pixels are 9 bytes at 24 bits and 3 bytes at 8, so both row lengths need padding to a
// multiple of four.
TEST(JpegDecode, SmallestColourAndGreyPictures) {
  bmp::Bitmap colour = Load(MakeJpeg({.width = 3, .height = 2})).Decode(false);
  EXPECT_EQ(colour.bit_count, 24);
  EXPECT_EQ(colour.width, 3);
  EXPECT_EQ(colour.height, 2);
  EXPECT_EQ(colour.pixels.size(), 24u);  // stride 12
  EXPECT_TRUE(colour.colour_table.empty());

  bmp::Bitmap grey =
      Load(MakeJpeg({.width = 3, .height = 2, .stored = Stored::kGrey})).Decode(false);
  EXPECT_EQ(grey.bit_count, 8);
  EXPECT_EQ(grey.pixels.size(), 8u);  // stride 4
  ASSERT_EQ(grey.colour_table.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    // Spreads 236 grey levels evenly over 0 to 255; adding 117, half of 235, rounds to the
    // nearest. Entry 1 gives 372 / 235 = 1, entry 118 gives 30207 / 235 = 128 and entry 235 gives
    // 255. The last 20 entries stay black.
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
  // Builds 8 rows of 40 pixels, four samples each. Each ink fills one 8 by 8 block, the unit JPEG
  // transforms, so no block holds an edge that compression could blur.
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
    // Decode consumes its image, so the 24-bit and the 8-bit result each need a fresh Load.
    bmp::Bitmap colour = Load(jpeg).Decode(false);
    ASSERT_EQ(colour.bit_count, 24);
    bmp::Bitmap quantized = Load(jpeg).Decode(true);
    ASSERT_EQ(quantized.bit_count, 8);
    ASSERT_EQ(quantized.colour_table.size(), 256u);
    const auto stride8 = static_cast<std::size_t>(bmp::Stride(8 * n, 8));
    for (int b = 0; b < n; ++b) {
      const Ink& ink = inks[b];
      // Each colour is what its ink and the black ink both let through. For the ink 30, 60, 90,
      // 120 red is 225 * 135 / 255 = 119, green 103 and blue 87.
      const int red = (255 - ink.c) * (255 - ink.k) / 255;
      const int green = (255 - ink.m) * (255 - ink.k) / 255;
      const int blue = (255 - ink.y) * (255 - ink.k) / 255;
      // Takes the fourth pixel of the block in the first stored row, in blue, green, red order.
      // The rows are all alike, so it does not matter that a bitmap stores the bottom one first.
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

TEST(JpegLoad, HeaderGivesTheSizeAndKindOfTheBitmap) {
  bmp::Bitmap colour = Load(MakeJpeg({.width = 37, .height = 23})).Decode(false);
  EXPECT_EQ(colour.width, 37);
  EXPECT_EQ(colour.height, 23);
  EXPECT_EQ(colour.bit_count, 24);
  // A 5 by 4 picture is smaller than one 8 by 8 block, so the bitmap's size has to come from the
  // frame header and not from the padded block.
  bmp::Bitmap grey =
      Load(MakeJpeg({.width = 5, .height = 4, .stored = Stored::kGrey, .progressive = true}))
          .Decode(false);
  EXPECT_EQ(grey.width, 5);
  EXPECT_EQ(grey.height, 4);
  EXPECT_EQ(grey.bit_count, 8);
}

TEST(JpegLoad, RejectedHeadersRaiseTheLibrarysCode) {
  const std::string jpeg = MakeJpeg({.width = 16, .height = 16});
  std::string twelve_bits = jpeg;
  // The byte after the marker and its length is the sample precision.
  twelve_bits[MarkerOffset(jpeg, 0xC0) + 4] = 12;
  // The low length byte is enough, as a frame header this small stays below 256 bytes. The cut
  // falls right behind it, leaving a frame without a scan.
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
    // Only Load runs here, so each of these files has to be refused while its header is read,
    // before there is anything to decode.
    EXPECT_EQ(JpegCode([&] { Load(c.bytes); }), c.code);
  }
}

// The failure names the code in its message and gives libjpeg's own text as its reason.
TEST(JpegLoad, FailureCarriesTheLibrarysCodeAndText) {
  try {
    Load("BM, not a JPEG file");
    ADD_FAILURE() << "loaded";
  } catch (const base::Failure& e) {
    EXPECT_EQ(e.kind(), base::FailureKind::kJpeg);
    EXPECT_TRUE(e.IsInvalidPicture());
    EXPECT_EQ(e.message(), "JPEG エラー #" + std::to_string(JERR_NO_SOI));
    EXPECT_EQ(e.reason(), "Not a JPEG file: starts with 0x42 0x4d");
  }
  try {
    Load(MakeJpeg({.width = 8, .height = 8, .stored = Stored::kTwoComponents}));
    ADD_FAILURE() << "loaded";
  } catch (const base::Failure& e) {
    EXPECT_EQ(e.message(), "JPEG エラー #" + std::to_string(JERR_CONVERSION_NOTIMPL));
    EXPECT_EQ(e.reason(), "Unsupported color conversion request");
  }
}

// Load leaves an empty file unparsed, so the complaint about missing input comes from Decode.
TEST(JpegLoad, EmptyFileLoadsButDoesNotDecode) {
  JpegImage empty = Load("");
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(JpegCode([&] { std::move(empty).Decode(false); }), JERR_INPUT_EMPTY);
}

TEST(JpegDecode, ErrorInALaterScanFails) {
  std::string jpeg = MakeJpeg({.width = 32, .height = 32, .progressive = true});
  // The second scan's first component selector names no component of the frame.
  const std::size_t first_sos = MarkerOffset(jpeg, 0xDA);
  // Searching from two bytes on skips the first scan's own marker. Inside scan data a 0xFF byte is
  // followed by a zero or a restart code, so the pair does not turn up there by chance.
  std::size_t second = jpeg.find("\xFF\xDA", first_sos + 2);
  ASSERT_NE(second, std::string::npos);
  // Marker, length and component count take five bytes, which puts the first component selector at
  // offset 5.
  jpeg[second + 5] = 0x77;
  JpegImage image = Load(jpeg);  // the header up to the first scan is sound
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
    // Decoded at an eighth of its size as well, it is refused as at its own.
    for (const int eighths : {8, 1}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(eighths) + "/8");
      JpegImage image = Load(c.jpeg);
      try {
        std::move(image).Decode(c.quantize_all, eighths);
        ADD_FAILURE() << "decoded";
      } catch (const base::Failure& e) {
        EXPECT_EQ(e.kind(), base::FailureKind::kOutOfResources);
        EXPECT_EQ(e.message(), base::messages::kOutOfResources);
      }
    }
  }
}

// The same file with more scans before its end: each names one component and holds no data,
// which libjpeg takes as corrupt data and still decodes over the whole picture.
std::string WithEmptyScans(const std::string& jpeg, int count) {
  // The length 8 covers all but the marker. The scan names component 1 and coefficients 1 to 63.
  // The explicit size 10 is needed because the literal contains zero bytes.
  const std::string scan("\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F\x00", 10);
  std::string out = jpeg.substr(0, jpeg.size() - 2);  // before the end-of-image marker
  for (int i = 0; i < count; ++i) out += scan;
  return out + "\xFF\xD9";
}

int Scans(const std::string& jpeg) {
  int n = 0;
  for (std::size_t at = jpeg.find("\xFF\xDA"); at != std::string::npos;
       at = jpeg.find("\xFF\xDA", at + 2)) {
    ++n;
  }
  return n;
}

TEST(JpegDecode, MoreThanAHundredScansFail) {
  const std::string progressive =
      MakeJpeg({.width = 24, .height = 16, .stored = Stored::kGrey, .progressive = true});
  // Tops the file up to exactly 100 scans, whatever number the encoder wrote itself. This pins the
  // limit as inclusive: 100 decode, and 101 below fail.
  const std::string at_limit = WithEmptyScans(progressive, 100 - Scans(progressive));
  ASSERT_EQ(Scans(at_limit), 100);
  bmp::Bitmap decoded = Load(at_limit).Decode(false);
  EXPECT_EQ(decoded.width, 24);
  for (const std::string& jpeg : {WithEmptyScans(progressive, 101 - Scans(progressive)),
                                  WithEmptyScans(progressive, 10000)}) {
    SCOPED_TRACE(Scans(jpeg));
    JpegImage image = Load(jpeg);  // the header up to the first scan is sound
    EXPECT_EQ(JpegCode([&] { std::move(image).Decode(false); }), JERR_BAD_SCAN_SCRIPT);
  }
}

TEST(JpegDecode, ThousandsOfMarkersAreSkipped) {
  const std::string jpeg = MakeJpeg({.width = 24, .height = 16});
  std::string marked = jpeg.substr(0, 2);
  // Each round adds a comment segment with one data byte and an application segment with none, 9
  // bytes in all. They go between the start-of-image marker and the rest, making 10000 segments
  // that must leave the pixels unchanged.
  for (int i = 0; i < 5000; ++i) marked += std::string("\xFF\xFE\x00\x03x\xFF\xE5\x00\x02", 9);
  marked += jpeg.substr(2);
  EXPECT_EQ(Load(marked).Decode(false).pixels, Load(jpeg).Decode(false).pixels);
}

// libjpeg keeps the coefficients of a progressive file for the whole picture: two bytes for
// each of a grey picture's pixels, which its 8-bit bitmap holds in one.
TEST(JpegDecode, LibrarysBuffersAboveTheBoundFail) {
  const std::string grey =
      MakeJpeg({.width = 16, .height = 16, .stored = Stored::kGrey, .progressive = true});
  std::string large = grey;
  // Progressive frames carry the code 0xC2, so WithSize cannot be used. The side 24000 is 0x5DC0.
  // Its 576 million pixel bytes pass Decode's own bound of 1 GiB, which leaves libjpeg's memory
  // limit to stop the larger coefficient buffer.
  const std::size_t sof = MarkerOffset(grey, 0xC2);
  const unsigned side = 24000;  // 576 MB of pixels, 1152 MB of coefficients
  large[sof + 5] = large[sof + 7] = static_cast<char>(side >> 8);
  large[sof + 6] = large[sof + 8] = static_cast<char>(side & 0xFF);
  JpegImage image = Load(large);
  EXPECT_EQ(JpegCode([&] { std::move(image).Decode(false); }), JERR_NO_BACKING_STORE);
}

TEST(JpegLoad, FileThatCannotBeHeldOrRead) {
  const std::string jpeg = MakeJpeg({.width = 8, .height = 8});
  MemorySource huge(jpeg, std::uint64_t{1} << 62);
  try {
    JpegImage::Load(huge);
    ADD_FAILURE() << "loaded";
  } catch (const base::Failure& e) {
    EXPECT_EQ(e.kind(), base::FailureKind::kStream);
    EXPECT_EQ(e.message(), base::messages::kMemoryStreamError);
  }
  MemorySource shorter(jpeg, jpeg.size() + 1);
  try {
    JpegImage::Load(shorter);
    ADD_FAILURE() << "loaded";
  } catch (const base::Failure& e) {
    EXPECT_EQ(e.kind(), base::FailureKind::kRead);
  }
}

}  // namespace
