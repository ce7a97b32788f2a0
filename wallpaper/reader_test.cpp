// The readers of the picture formats: one for each format of the table, found by its
// extensions, each knowing its own headers and none another's.
#include "wallpaper/reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bmp/testing/bmp_builder.h"
#include "formats/picture_formats.h"
#include "wallpaper/testing/exif.h"
#include "wallpaper/testing/make_jpeg.h"
#include "wallpaper/testing/tiny_pictures.h"

namespace wallpaper {

void PrintTo(const PictureHeader& h, std::ostream* os) {
  *os << h.width << " x " << h.height << ", orientation " << h.orientation;
}

namespace {

namespace bt = bmp::testing;
namespace wt = wallpaper::testing;

TEST(Readers, EachFormatOfTheTableHasItsReaderUnderEachOfItsExtensions) {
  for (const formats::PictureFormat& f : formats::kPictureFormats) {
    SCOPED_TRACE(f.extension);
    const PictureReader* reader = FindReader(f.extension);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader, &ReaderFor(f.decoder));
    EXPECT_EQ(reader->format, f.decoder);
  }
  EXPECT_EQ(FindReader("gif"), nullptr);
  EXPECT_EQ(FindReader("PNG"), nullptr);  // the caller lower-cases
  EXPECT_EQ(FindReader(""), nullptr);
}

std::string Replaced(std::string bytes, std::size_t at, const std::string& with) {
  return bytes.replace(at, with.size(), with);
}

std::string Bytes(std::initializer_list<unsigned> values) {
  std::string out;
  for (unsigned v : values) out += static_cast<char>(v);
  return out;
}

// The bytes of a RIFF WebP file whose first chunk is type with payload.
std::string Riff(const std::string& type, const std::string& payload) {
  const auto le32 = [](std::size_t v) {
    return Bytes({unsigned(v), unsigned(v >> 8), unsigned(v >> 16), unsigned(v >> 24)});
  };
  return "RIFF" + le32(12 + payload.size()) + "WEBP" + type + le32(payload.size()) + payload;
}

// A VP8 frame's first ten bytes: its tag (key frame, shown), the start code, width and height
// (the top two bits of each a scale, not the size).
std::string Vp8Frame(unsigned width, unsigned height, bool key_frame = true) {
  return Bytes(
      {key_frame ? 0x10u : 0x11u, 0, 0, 0x9D, 0x01, 0x2A, width, width >> 8, height, height >> 8});
}

// The VP8X chunk's payload: flags (animation), then the canvas's sides less one in 24 bits.
std::string Vp8x(unsigned width, unsigned height) {
  const unsigned w = width - 1, h = height - 1;
  return Bytes({0x02, 0, 0, 0, w, w >> 8, w >> 16, h, h >> 8, h >> 16});
}

TEST(Readers, EachReadsItsOwnHeadersAndNoOther) {
  bt::BmpFile core;
  core.header_size = bmp::kCoreHeaderSize;
  core.width = 300;
  core.height = 200;
  bt::BmpFile top_down;
  top_down.width = 7;
  top_down.height = -5;
  bt::BmpFile no_width;
  no_width.width = 0;
  const std::string bmp = bt::Bmp24(7, 5, [](int, int) { return 0x123456u; });

  const std::string jpeg = wt::MakeJpeg({.width = 37, .height = 23});
  const std::size_t sof = jpeg.find("\xff\xc0");
  const std::string upright = wt::WithSegment(jpeg, wt::ExifSegment(6, true));
  // libjpeg passes over bytes between segments, fill bytes and stuffed zeros.
  const std::string junk =
      jpeg.substr(0, 2) + std::string("junk\xff\x00\xff\xff", 8) + jpeg.substr(2);

  const std::string lossless = wt::kTinyWebp;
  const std::string none;
  struct Case {
    const char* name;
    std::string bytes;
    const char* extension;  // of the reader that reads them; the others give nothing
    std::optional<PictureHeader> header;
  } kCases[] = {
      {"BMP", bmp, "bmp", PictureHeader{7, 5}},
      {"BMP, its first 54 bytes", bmp.substr(0, 54), "bmp", PictureHeader{7, 5}},
      {"BMP, its first 53 bytes", bmp.substr(0, 53), "bmp", std::nullopt},
      {"BMP stored top row first", top_down.BuildString(), "bmp", PictureHeader{7, 5}},
      {"BMP with a core header", core.BuildString(), "bmp", PictureHeader{300, 200}},
      {"BMP of width 0", no_width.BuildString(), "bmp", std::nullopt},

      {"JPEG", jpeg, "jpg", PictureHeader{37, 23}},
      {"JPEG, progressive", wt::MakeJpeg({.width = 61, .height = 45, .progressive = true}), "jpeg",
       PictureHeader{61, 45}},
      {"JPEG turned by its EXIF data", upright, "jpg", PictureHeader{37, 23, 6}},
      {"JPEG with junk between segments", junk, "jpg", PictureHeader{37, 23}},
      {"JPEG up to its frame's size", jpeg.substr(0, sof + 9), "jpg", PictureHeader{37, 23}},
      {"JPEG cut inside its frame's size", jpeg.substr(0, sof + 8), "jpg", std::nullopt},
      {"JPEG of height 0", Replaced(jpeg, sof + 5, std::string(2, '\0')), "jpg", std::nullopt},
      {"JPEG scan before any frame", "\xff\xd8\xff\xda" + jpeg.substr(sof), "jpg", std::nullopt},

      {"PNG", wt::kTinyPng, "png", PictureHeader{3, 2}},
      {"PNG with alpha, its first 24 bytes", wt::kTinyAlphaPng.substr(0, 24), "png",
       PictureHeader{3, 2}},
      {"PNG, its first 23 bytes", wt::kTinyPng.substr(0, 23), "png", std::nullopt},
      {"PNG of width 0", Replaced(wt::kTinyPng, 16, std::string(4, '\0')), "png", std::nullopt},
      {"PNG of width 2^31", Replaced(wt::kTinyPng, 16, std::string{'\x80', 0, 0, 0}), "png",
       std::nullopt},
      {"PNG whose first chunk is no IHDR", Replaced(wt::kTinyPng, 12, "IDAT"), "png", std::nullopt},

      {"WebP, lossless", lossless, "webp", PictureHeader{3, 2}},
      {"WebP, lossless, its first 25 bytes", lossless.substr(0, 25), "webp", PictureHeader{3, 2}},
      {"WebP, lossless, its first 24 bytes", lossless.substr(0, 24), "webp", std::nullopt},
      {"WebP, a lossless bitstream alone", lossless.substr(20), "webp", PictureHeader{3, 2}},
      {"WebP, lossless of a later version", Replaced(lossless, 24, "\x20"), "webp", std::nullopt},
      {"WebP, lossy", Riff("VP8 ", Vp8Frame(640 | 0x4000, 480 | 0x8000)), "webp",
       PictureHeader{640, 480}},
      {"WebP, lossy, no key frame", Riff("VP8 ", Vp8Frame(640, 480, false)), "webp", std::nullopt},
      {"WebP, lossy, of width 0", Riff("VP8 ", Vp8Frame(0, 480)), "webp", std::nullopt},
      {"WebP, lossy in a lossless chunk", Riff("VP8L", Vp8Frame(640, 480)), "webp", std::nullopt},
      {"WebP, extended: its canvas", Riff("VP8X", Vp8x(1920, 1080)) + "ANIM", "webp",
       PictureHeader{1920, 1080}},
      {"WebP, extended, of the largest canvas", Riff("VP8X", Vp8x(1 << 24, 1 << 24)), "webp",
       PictureHeader{1 << 24, 1 << 24}},
      {"WebP whose first chunk is no picture", Riff("ALPH", lossless.substr(20)), "webp",
       std::nullopt},

      {"nothing", none, "bmp", std::nullopt},
  };
  std::vector<const PictureReader*> readers;
  for (const char* e : {"bmp", "jpg", "png", "webp"}) readers.push_back(FindReader(e));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const PictureReader* own = FindReader(c.extension);
    for (const PictureReader* r : readers) {
      const std::span<const std::uint8_t> bytes(
          reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
      EXPECT_EQ(r->read_header(bytes), r == own ? c.header : std::nullopt)
          << "the reader of " << static_cast<int>(r->format);
    }
  }
}

}  // namespace
}  // namespace wallpaper
