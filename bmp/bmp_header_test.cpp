// The headers of a BMP file read from its first bytes, part by part as a file gives them.
#include "bmp/bmp_header.h"

#include <gtest/gtest.h>

#include "bmp/testing/bmp_builder.h"

namespace bmp {
namespace {

using testing::BmpFile;
using testing::Bytes;

HeaderRead Read(const Bytes& file, std::size_t n) {
  return ReadBmpHeader(std::span<const std::uint8_t>(file.data(), std::min(n, file.size())));
}

// Each form of the info header gives its fields once the first 40 bytes of it (all of a
// shorter one) are there, and is cut short before; what it lacks is 0.
TEST(BmpHeader, EachFormGivesItsFieldsOnceItsBytesAreThere) {
  const struct {
    std::uint32_t header_size;
    HeaderKind kind;
    std::int32_t width, height;
    std::uint32_t compression, colours_used;
    std::int32_t x_pels;
  } kCases[] = {
      {kCoreHeaderSize, HeaderKind::kCore, 300, 200, kBiRgb, 0, 0},
      {kShortOs2HeaderSize, HeaderKind::kInfo, 300, -200, kBiRgb, 0, 0},
      {kInfoHeaderSize, HeaderKind::kInfo, 300, -200, kBiRle8, 5, 2835},
      {kOs2HeaderSize, HeaderKind::kInfo, 300, 200, kBiRle8, 5, 2835},
      {kV5HeaderSize, HeaderKind::kInfo, 300, -200, kBiRle8, 5, 2835},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.header_size);
    BmpFile f;
    f.header_size = c.header_size;
    f.width = 300;
    f.height = c.height;
    f.bit_count = 8;
    f.compression = kBiRle8;
    f.colours_used = 5;
    f.off_bits = 1234;
    const Bytes file = f.Build();
    const std::size_t fields = kFileHeaderSize + std::min(c.header_size, kInfoHeaderSize);
    for (std::size_t n = 0; n < fields; ++n) {
      ASSERT_EQ(Read(file, n).status, HeaderStatus::kCutShort) << n;
    }
    const HeaderRead read = Read(file, fields);
    ASSERT_EQ(read.status, HeaderStatus::kRead);
    EXPECT_EQ(Read(file, file.size()).status, HeaderStatus::kRead);
    const BmpHeader& h = read.header;
    EXPECT_EQ(h.pixel_offset, 1234u);
    EXPECT_EQ(h.header_size, c.header_size);
    EXPECT_EQ(h.kind, c.kind);
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(h.Rows(), 200u);
    EXPECT_EQ(h.bit_count, 8);
    EXPECT_EQ(h.compression, c.compression);
    EXPECT_EQ(h.colours_used, c.colours_used);
    EXPECT_EQ(h.x_pels_per_meter, c.x_pels);
  }
}

// A file that is no BMP shows so at the first part that holds the fault, whatever follows.
TEST(BmpHeader, NoBmpAtThePartThatShowsIt) {
  const auto with = [](auto change) {
    BmpFile f;
    change(f);
    return f.Build();
  };
  const struct {
    const char* name;
    Bytes file;
    std::size_t shown_at;  // bytes from which the file is known to be no BMP
  } kCases[] = {
      {"no BM", with([](BmpFile& f) { f.type = "MB"; }), 14},
      {"header size 41", with([](BmpFile& f) { f.header_size = 41; }), 18},
      {"header size 0", with([](BmpFile& f) { f.header_size = 0; }), 18},
      {"2 planes", with([](BmpFile& f) { f.planes = 2; }), 54},
      {"0 planes in a core header", with([](BmpFile& f) {
         f.header_size = kCoreHeaderSize;
         f.planes = 0;
       }),
       26},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (std::size_t n = 0; n < c.shown_at; ++n) {
      ASSERT_EQ(Read(c.file, n).status, HeaderStatus::kCutShort) << n;
    }
    EXPECT_EQ(Read(c.file, c.shown_at).status, HeaderStatus::kNotBmp);
    EXPECT_EQ(Read(c.file, c.file.size()).status, HeaderStatus::kNotBmp);
  }
}

TEST(BmpHeader, PixelsNeedAWidthAndRows) {
  const struct {
    std::int32_t width, height;
    bool has_pixels;
  } kCases[] = {{1, 1, true},   {1, -1, true}, {0, 1, false},
                {-3, 2, false}, {3, 0, false}, {INT32_MAX, INT32_MIN, true}};
  for (const auto& c : kCases) {
    BmpHeader h;
    h.width = c.width;
    h.height = c.height;
    EXPECT_EQ(h.HasPixels(), c.has_pixels) << c.width << " x " << c.height;
  }
  BmpHeader tall;
  tall.height = INT32_MIN;
  EXPECT_EQ(tall.Rows(), std::uint64_t{1} << 31);
}

}  // namespace
}  // namespace bmp
