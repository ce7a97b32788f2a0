// Reading a part of a BMP file's picture straight from the file, against pictures built byte by
// byte, and files whose headers do not fit them.
#include "desktops/linux/bitmap_part.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bmp/testing/bmp_builder.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace pt = platform::testing;
namespace bt = bmp::testing;
using desktops::BitmapHeaders;
using desktops::BitmapPart;
using desktops::ReadBitmapHeaders;

std::uint32_t Colour(int x, int y) {
  return static_cast<std::uint32_t>(x * 40 + 3) << 16 |
         static_cast<std::uint32_t>(y * 50 + 7) << 8 | static_cast<std::uint32_t>(x * y + 1);
}

// An 8-bit picture of Colour whose table holds each pixel's colour, in order, from the top
// row; table_entries cut the table short (the pixels past it index nothing).
bt::BmpFile Indexed(int w, int h, bool top_down, std::size_t table_entries) {
  bt::BmpFile file;
  file.width = w;
  file.height = top_down ? -h : h;
  file.bit_count = 8;
  for (int i = 0; i < w * h && static_cast<std::size_t>(i) < table_entries; ++i) {
    const std::uint32_t c = Colour(i % w, i / w);
    file.table.insert(file.table.end(),
                      {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                       static_cast<std::uint8_t>(c >> 16), 0});
  }
  file.colours_used = static_cast<std::uint32_t>(file.table.size() / 4);
  const std::size_t stride = (static_cast<std::size_t>(w) + 3) / 4 * 4;
  for (int r = 0; r < h; ++r) {
    const int y = top_down ? r : h - 1 - r;
    for (int x = 0; x < w; ++x) file.pixels.push_back(static_cast<std::uint8_t>(y * w + x));
    file.pixels.resize(file.pixels.size() + stride - static_cast<std::size_t>(w), 0xEE);
  }
  return file;
}

class BitmapPartTest : public ::testing::Test {
 protected:
  // The headers of a file holding bytes, read through a descriptor kept open.
  BitmapHeaders Open(const std::string& bytes, BitmapPart* part) {
    const std::string path = (dir_.path() / "w.bmp").string();
    pt::WriteFile(path, bytes);
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
    return ReadBitmapHeaders(fd_, bytes.size(), part);
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }

  pt::TempDir dir_{"solvane-bitmap-part"};
  int fd_ = -1;
};

// Each part as blue, green, red and 0, whatever the way up, the padding and the pixel format.
TEST_F(BitmapPartTest, ReadsThePartAsStored) {
  bt::BmpFile top_down;
  top_down.width = 7;
  top_down.height = -5;
  top_down.pixels = bt::Rows24(7, 5, [](int x, int y) { return Colour(x, 4 - y); });
  bt::BmpFile v5;
  v5.header_size = bmp::kV5HeaderSize;
  v5.width = 7;
  v5.height = 5;
  v5.pixels = bt::Rows24(7, 5, Colour);
  bt::BmpFile short_table = Indexed(7, 5, false, 20);
  struct Case {
    const char* name;
    std::string bytes;
    bool black_past_the_table = false;
  } cases[] = {
      {"24 bits, bottom up, rows padded", bt::Bmp24(7, 5, Colour)},
      {"24 bits, top down", top_down.BuildString()},
      {"24 bits, a V5 header", v5.BuildString()},
      {"8 bits, bottom up, rows padded", Indexed(7, 5, false, 35).BuildString()},
      {"8 bits, top down", Indexed(7, 5, true, 35).BuildString()},
      {"8 bits, indexes past the table", short_table.BuildString(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapPart part;
    ASSERT_EQ(Open(c.bytes, &part), BitmapHeaders::kRead);
    EXPECT_EQ(part.width, 7);
    EXPECT_EQ(part.height, 5);
    struct Rect {
      int x, y, w, h;
    } rects[] = {{0, 0, 7, 5}, {2, 1, 4, 3}, {6, 4, 1, 1}, {1, 0, 5, 5}};
    for (const Rect& r : rects) {
      SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
      const std::size_t stride = 4 * static_cast<std::size_t>(r.w) + 8;  // rows apart
      std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(r.h), 0xAA);
      ASSERT_TRUE(part.Read(r.x, r.y, r.w, r.h, out.data(), stride));
      for (int y = 0; y < r.h; ++y) {
        for (int x = 0; x < r.w; ++x) {
          const int px = r.x + x, py = r.y + y;
          const std::uint32_t expected =
              c.black_past_the_table && py * 7 + px >= 20 ? 0u : Colour(px, py);
          const std::uint8_t* p = out.data() + static_cast<std::size_t>(y) * stride + 4 * x;
          EXPECT_EQ(formats::LoadLe32(p), expected) << "at " << px << "," << py;
        }
        // Nothing past the row's pixels is written.
        EXPECT_EQ(out[static_cast<std::size_t>(y) * stride + 4 * static_cast<std::size_t>(r.w)],
                  0xAA);
      }
    }
    std::uint8_t pixel[4];
    EXPECT_FALSE(part.Read(6, 0, 2, 1, pixel, 8)) << "past the right edge";
    EXPECT_FALSE(part.Read(0, -1, 1, 1, pixel, 4)) << "above the top";
  }
}

// Kinds another reader takes are left to it; a kind read here whose sizes do not fit the file
// is refused, without allocating by what the headers claim.
TEST_F(BitmapPartTest, TellsOtherKindsFromMalformedFiles) {
  auto with = [](auto change) {
    bt::BmpFile f;
    f.width = 5;
    f.height = 3;
    f.pixels = bt::Rows24(5, 3, Colour);
    change(f);
    return f.BuildString();
  };
  struct Case {
    const char* name;
    std::string bytes;
    BitmapHeaders expected;
  } cases[] = {
      {"no BMP", "not a picture at all, but long enough for the headers of one....",
       BitmapHeaders::kOtherFormat},
      {"shorter than the headers", bt::Bmp24(5, 3, Colour).substr(0, 40),
       BitmapHeaders::kOtherFormat},
      {"32 bits", with([](bt::BmpFile& f) { f.bit_count = 32; }), BitmapHeaders::kOtherFormat},
      {"run-length coded", with([](bt::BmpFile& f) {
         f.bit_count = 8;
         f.compression = bmp::kBiRle8;
       }),
       BitmapHeaders::kOtherFormat},
      {"core header", with([](bt::BmpFile& f) { f.header_size = bmp::kCoreHeaderSize; }),
       BitmapHeaders::kOtherFormat},
      {"OS/2 header", with([](bt::BmpFile& f) { f.header_size = bmp::kOs2HeaderSize; }),
       BitmapHeaders::kOtherFormat},
      {"2 planes", with([](bt::BmpFile& f) { f.planes = 2; }), BitmapHeaders::kOtherFormat},
      {"rows cut short", with([](bt::BmpFile& f) { f.cut = 54 + 3 * 16 - 1; }),
       BitmapHeaders::kMalformed},
      {"headers only", bt::Bmp24(5, 3, Colour).substr(0, 54), BitmapHeaders::kMalformed},
      {"width 0", with([](bt::BmpFile& f) { f.width = 0; }), BitmapHeaders::kMalformed},
      {"negative width", with([](bt::BmpFile& f) { f.width = -5; }), BitmapHeaders::kMalformed},
      {"height 0", with([](bt::BmpFile& f) { f.height = 0; }), BitmapHeaders::kMalformed},
      {"the largest height up", with([](bt::BmpFile& f) { f.height = INT32_MIN; }),
       BitmapHeaders::kMalformed},
      {"the largest sizes", with([](bt::BmpFile& f) { f.width = f.height = INT32_MAX; }),
       BitmapHeaders::kMalformed},
      {"pixels past the end", with([](bt::BmpFile& f) { f.off_bits = 0xFFFFFFF0u; }),
       BitmapHeaders::kMalformed},
      {"pixels inside the headers", with([](bt::BmpFile& f) { f.off_bits = 20; }),
       BitmapHeaders::kMalformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapPart part;
    EXPECT_EQ(Open(c.bytes, &part), c.expected);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
}

// A file cut short after its headers were read (replaced meanwhile) fails the read.
TEST_F(BitmapPartTest, FileCutShortAfterItsHeadersFailsTheRead) {
  BitmapPart part;
  ASSERT_EQ(Open(bt::Bmp24(5, 3, Colour), &part), BitmapHeaders::kRead);
  ASSERT_EQ(truncate((dir_.path() / "w.bmp").c_str(), 54 + 16), 0);
  std::vector<std::uint8_t> out(4 * 5 * 3);
  EXPECT_TRUE(part.Read(0, 2, 5, 1, out.data(), 20)) << "the bottom row, stored first";
  EXPECT_FALSE(part.Read(0, 0, 5, 3, out.data(), 20));
}

}  // namespace
