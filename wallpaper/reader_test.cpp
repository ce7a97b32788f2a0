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

std::string Be32(std::size_t v) {
  return Bytes({unsigned(v >> 24), unsigned(v >> 16), unsigned(v >> 8), unsigned(v)});
}
std::string Box(const std::string& type, const std::string& payload) {
  return Be32(8 + payload.size()) + type + payload;
}
// A HEIF file's boxes up to its primary image's properties (item 1): its ispe, and the other
// properties given (whole boxes), each of them the item's.
std::string HeifBoxes(const std::string& brand, unsigned width, unsigned height,
                      const std::string& more = "", int more_count = 0) {
  const std::string ispe = Box("ispe", std::string(4, '\0') + Be32(width) + Be32(height));
  std::string ipma = std::string(4, '\0') + Be32(1) + Bytes({0, 1, unsigned(1 + more_count)});
  for (int i = 0; i <= more_count; ++i) ipma += Bytes({unsigned(i + 1)});
  const std::string meta = std::string(4, '\0') +
                           Box("pitm", std::string(4, '\0') + Bytes({0, 1})) +
                           Box("iprp", Box("ipco", ispe + more) + Box("ipma", ipma));
  return Box("ftyp", brand + Be32(0) + "mif1" + brand) + Box("meta", meta);
}
std::string Irot(unsigned quarters) { return Box("irot", Bytes({quarters})); }

// A JPEG XL codestream's first fields: the sizes at 13 bits each, then the orientation.
std::string JxlHeader(unsigned width, unsigned height, unsigned orientation) {
  std::vector<bool> bits;
  const auto put = [&](unsigned value, int n) {
    for (int i = 0; i < n; ++i) bits.push_back(((value >> i) & 1) != 0);
  };
  put(0, 1);  // not small
  put(1, 2);  // 13 bits
  put(height - 1, 13);
  put(0, 3);  // no ratio
  put(1, 2);
  put(width - 1, 13);
  put(0, 1);  // not all default
  put(1, 1);  // extra fields
  put(orientation - 1, 3);
  std::string out = "\xff\x0a";
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    unsigned byte = 0;
    for (std::size_t j = 0; j < 8 && i + j < bits.size(); ++j) byte |= unsigned(bits[i + j]) << j;
    out += static_cast<char>(byte);
  }
  return out;
}
std::string JxlContainer(const std::string& boxes) {
  return Bytes({0, 0, 0, 12}) + "JXL \r\n\x87\n" + Box("ftyp", "jxl " + Be32(0) + "jxl ") + boxes;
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

      {"HEIF", wt::kTinyHeic, "heic", PictureHeader{3, 2}},
      {"HEIF, its boxes up to the primary image's size", HeifBoxes("heic", 4032, 3024), "heif",
       PictureHeader{4032, 3024}},
      {"HEIF, of brand mif1 alone", HeifBoxes("mif1", 640, 480), "heic", PictureHeader{640, 480}},
      {"HEIF, its meta box cut", HeifBoxes("heic", 640, 480).substr(0, 60), "heic", std::nullopt},
      {"HEIF turned a quarter (irot)", HeifBoxes("heic", 640, 480, Irot(1), 1), "heic",
       PictureHeader{480, 640}},
      {"HEIF turned half round", HeifBoxes("heic", 640, 480, Irot(2), 1), "heic",
       PictureHeader{640, 480}},
      {"HEIF cropped (clap): no size",
       HeifBoxes("heic", 640, 480, Box("clap", std::string(32, '\1')), 1), "heic", std::nullopt},
      {"HEIF of width 0", HeifBoxes("heic", 0, 480), "heic", std::nullopt},
      {"HEIF whose first box is no file type", HeifBoxes("heic", 64, 48).substr(24), "heic",
       std::nullopt},
      {"AVIF", wt::kTinyAvif, "avif", PictureHeader{3, 2}},
      {"AVIF, its boxes", HeifBoxes("avif", 1920, 1080), "avif", PictureHeader{1920, 1080}},

      {"JPEG XL", wt::kTinyJxl, "jxl", PictureHeader{3, 2}},
      // Its size, then whether its image header says more: its orientation.
      {"JPEG XL, its first 5 bytes", wt::kTinyJxl.substr(0, 5), "jxl", PictureHeader{3, 2}},
      {"JPEG XL, its first 4 bytes", wt::kTinyJxl.substr(0, 4), "jxl", std::nullopt},
      {"JPEG XL of 5000 x 3000", JxlHeader(5000, 3000, 1), "jxl", PictureHeader{5000, 3000}},
      {"JPEG XL turned a quarter (orientation 6)", JxlHeader(5000, 3000, 6), "jxl",
       PictureHeader{3000, 5000}},
      {"JPEG XL in its container", JxlContainer(Box("jxlc", wt::kTinyJxl)), "jxl",
       PictureHeader{3, 2}},
      {"JPEG XL in its container, in parts",
       JxlContainer(Box("Exif", "x") + Box("jxlp", Be32(0) + wt::kTinyJxl.substr(0, 9))), "jxl",
       PictureHeader{3, 2}},
      {"JPEG XL container without its codestream", JxlContainer(Box("Exif", "x")), "jxl",
       std::nullopt},

      {"nothing", none, "bmp", std::nullopt},
  };
  std::vector<const PictureReader*> readers;
  for (const char* e : {"bmp", "jpg", "png", "webp", "heic", "avif", "jxl"}) {
    readers.push_back(FindReader(e));
  }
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
