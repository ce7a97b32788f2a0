// The composed bitmap of several monitors: where each picture's pixels land, by style, and that
// every bitmap layout the reader gives lands alike.
#include "wallpaper/compose.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bmp/testing/bmp_builder.h"
#include "bmp/testing/memory_file.h"
#include "wallpaper/picture_rows.h"

namespace wallpaper {
namespace {

using layout::Placement;
using Rows = std::vector<std::string>;

// The colours of the pictures, a letter each; '.' black, 'M' what lay on the canvas before.
const std::map<char, std::uint32_t> kColours = {
    {'R', 0xFF0000}, {'G', 0x00FF00}, {'B', 0x0000FF}, {'W', 0xFFFFFF},
    {'Y', 0xFFFF00}, {'.', 0x000000}, {'M', 0x405060},
};

std::uint32_t Pixel(const bmp::Bitmap& b, int x, int y) {
  const std::uint8_t* p =
      TopRow(const_cast<bmp::Bitmap&>(b), static_cast<std::uint32_t>(y)) + 3 * x;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

// A 24-bit picture of the letters, top row first.
bmp::Bitmap Picture(const Rows& rows) {
  bmp::Bitmap b = NewBgrBitmap(static_cast<std::uint32_t>(rows[0].size()),
                               static_cast<std::uint32_t>(rows.size()));
  for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
    std::uint8_t* p = TopRow(b, static_cast<std::uint32_t>(y));
    for (char c : rows[static_cast<std::size_t>(y)]) {
      const std::uint32_t colour = kColours.at(c);
      *p++ = static_cast<std::uint8_t>(colour);
      *p++ = static_cast<std::uint8_t>(colour >> 8);
      *p++ = static_cast<std::uint8_t>(colour >> 16);
    }
  }
  return b;
}

// The canvas as letters; '?' for a colour of none of them.
Rows Letters(const bmp::Bitmap& b) {
  Rows rows;
  for (int y = 0; y < b.height; ++y) {
    std::string row;
    for (int x = 0; x < b.width; ++x) {
      char letter = '?';
      for (const auto& [c, colour] : kColours) {
        if (colour == Pixel(b, x, y)) letter = c;
      }
      row += letter;
    }
    rows.push_back(row);
  }
  return rows;
}

bmp::Bitmap Canvas(int width, int height) {
  Rows rows(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), 'M'));
  return Picture(rows);
}

// Quarters of 2 x 2 pixels: red, blue above green, white.
const Rows kQuarters = {"RRBB", "RRBB", "GGWW", "GGWW"};
// Every pixel its own, the rows told apart.
const Rows kPixels = {"RGBW", "YRGB"};

TEST(PlacePicture, EachStyleInsideItsRectangle) {
  const struct {
    Placement placement;
    Rows picture;
    layout::Rect rect;
    Rows canvas;
  } cases[] = {
      // Centred at its own size, black around it.
      {Placement::kCentre,
       kPixels,
       {2, 1, 6, 4},
       {"MMMMMMMMMM", "MM......MM", "MM.RGBW.MM", "MM.YRGB.MM", "MM......MM", "MMMMMMMMMM"}},
      // Larger than the rectangle: its middle, cut.
      {Placement::kCentre,
       {"RGBWYR", "YRGBWG", "BWYRGB"},
       {1, 1, 4, 1},
       {"MMMMMM", "MRGBWM", "MMMMMM"}},
      // Larger by an odd count, at its own size: the odd column cut on the right (layout::Place).
      {Placement::kCentre, {"RGBWYRG"}, {1, 1, 4, 1}, {"MMMMMM", "MGBWYM", "MMMMMM"}},
      {Placement::kFill, {"RGBWY", "YRGBW"}, {1, 0, 4, 2}, {"MRGBWM", "MYRGBM"}},
      // From the rectangle's top left corner, not the canvas's.
      {Placement::kTile,
       kPixels,
       {1, 1, 6, 3},
       {"MMMMMMMM", "MRGBWRGM", "MYRGBYRM", "MRGBWRGM", "MMMMMMMM"}},
      // Scaled 4 to 6 across, 4 to 4 down: the middle columns mixed.
      {Placement::kStretch,
       kQuarters,
       {1, 0, 6, 4},
       {"MRR??BBM", "MRR??BBM", "MGG??WWM", "MGG??WWM"}},
      // A square in a wide rectangle: its own size here, black beside it.
      {Placement::kFit, kQuarters, {1, 0, 6, 4}, {"M.RRBB.M", "M.RRBB.M", "M.GGWW.M", "M.GGWW.M"}},
      // Shrunk 8 to 2 by the area average of whole quarters: no mixing.
      {Placement::kFit,
       {"RRRRBBBB", "RRRRBBBB", "RRRRBBBB", "RRRRBBBB", "GGGGWWWW", "GGGGWWWW", "GGGGWWWW",
        "GGGGWWWW"},
       {0, 0, 4, 2},
       {".RB.", ".GW."}},
      // Covering it: 4 to 6 both ways, the top and bottom rows cut.
      {Placement::kFill, kQuarters, {0, 0, 6, 4}, {"RR??BB", "??????", "??????", "GG??WW"}},
      {Placement::kSpan, kQuarters, {0, 0, 6, 4}, {"RR??BB", "??????", "??????", "GG??WW"}},
      // A rectangle partly off the canvas is cut to it.
      {Placement::kCentre, kPixels, {-1, 1, 4, 2}, {"MMM", "GBW", "RGB"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << layout::PlacementName(c.placement) << " " << c.picture[0]);
    bmp::Bitmap canvas =
        Canvas(static_cast<int>(c.canvas[0].size()), static_cast<int>(c.canvas.size()));
    PlacePicture(Picture(c.picture), c.placement, c.rect, canvas);
    EXPECT_EQ(Letters(canvas), c.canvas);
  }
  // An invalid picture: its rectangle black.
  bmp::Bitmap canvas = Canvas(4, 2);
  PlacePicture(bmp::Bitmap{}, Placement::kFill, {1, 0, 2, 2}, canvas);
  EXPECT_EQ(Letters(canvas), (Rows{"M..M", "M..M"}));
}

// Growing: bilinear between pixel centres; shrinking: the average of the area covered.
TEST(PlacePicture, ScaledValues) {
  const auto grey = [](std::vector<int> values) {
    bmp::Bitmap b = NewBgrBitmap(static_cast<std::uint32_t>(values.size()), 1);
    std::uint8_t* p = TopRow(b, 0);
    for (int v : values) {
      for (int i = 0; i < 3; ++i) *p++ = static_cast<std::uint8_t>(v);
    }
    return b;
  };
  const struct {
    std::vector<int> picture;
    int width;
    std::vector<int> canvas;
  } cases[] = {
      {{0, 255}, 4, {0, 64, 191, 255}},
      {{0, 60, 120, 180, 240, 255}, 2, {60, 225}},
      {{10, 20, 30}, 3, {10, 20, 30}},
  };
  for (const auto& c : cases) {
    bmp::Bitmap canvas = NewCanvas(c.width, 1);
    PlacePicture(grey(c.picture), Placement::kStretch, {0, 0, c.width, 1}, canvas);
    std::vector<int> got;
    for (int x = 0; x < c.width; ++x) got.push_back(static_cast<int>(Pixel(canvas, x, 0) & 0xFF));
    EXPECT_EQ(got, c.canvas);
  }
}

// The same picture in every layout the BMP reader keeps lands as the 24-bit one does.
TEST(PlacePicture, EveryBitmapLayoutLandsAlike) {
  using bmp::testing::BmpFile;
  using bmp::testing::Bytes;
  const std::string letters = "RGBWY";
  // Indices of kPixels, top row first.
  const std::vector<std::vector<int>> index = {{0, 1, 2, 3}, {4, 0, 1, 2}};
  Bytes table;
  for (char c : letters) {
    const std::uint32_t colour = kColours.at(c);
    table.insert(table.end(),
                 {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                  static_cast<std::uint8_t>(colour >> 16), 0});
  }
  // Rows bottom-up of pixels made by put, each padded to 4 bytes.
  const auto rows = [&](auto put) {
    Bytes out;
    for (int y = 1; y >= 0; --y) {
      const std::size_t start = out.size();
      put(out, index[static_cast<std::size_t>(y)]);
      out.resize(start + (out.size() - start + 3) / 4 * 4, 0);
    }
    return out;
  };
  const auto channel = [&](int i, int shift) {
    return (kColours.at(letters[static_cast<std::size_t>(i)]) >> shift) & 0xFF;
  };
  const auto le16 = [](Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  std::vector<std::pair<std::string, BmpFile>> files;
  {
    BmpFile f;
    f.width = 4;
    f.height = -2;  // top row first
    for (const auto& row : index) {
      for (int i : row) {
        for (int shift : {0, 8, 16})
          f.pixels.push_back(static_cast<std::uint8_t>(channel(i, shift)));
      }
    }
    files.emplace_back("24 bits top-down", f);
  }
  {
    BmpFile f;
    f.width = 4;
    f.bit_count = 8;
    f.table = table;
    f.colours_used = 5;
    f.pixels = rows([](Bytes& out, const std::vector<int>& r) {
      for (int i : r) out.push_back(static_cast<std::uint8_t>(i));
    });
    files.emplace_back("8 bits", f);
    f.bit_count = 4;
    f.pixels = rows([](Bytes& out, const std::vector<int>& r) {
      out.push_back(static_cast<std::uint8_t>(r[0] << 4 | r[1]));
      out.push_back(static_cast<std::uint8_t>(r[2] << 4 | r[3]));
    });
    files.emplace_back("4 bits", f);
    f.bit_count = 8;
    f.compression = bmp::kBiRle8;
    // Bottom row absolute, top row in runs of one.
    f.pixels = {0, 4, 4, 0, 1, 2, 0, 0, 1, 0, 1, 1, 1, 2, 1, 3, 0, 0, 0, 1};
    files.emplace_back("RLE8", f);
    f.bit_count = 4;
    f.compression = bmp::kBiRle4;
    f.pixels = {0, 4, 0x40, 0x12, 0, 0, 2, 0x01, 2, 0x23, 0, 0, 0, 1};
    files.emplace_back("RLE4", f);
  }
  {
    BmpFile f;
    f.width = 4;
    f.bit_count = 16;
    f.pixels = rows([&](Bytes& out, const std::vector<int>& r) {
      for (int i : r) {
        le16(out, (channel(i, 16) >> 3) << 10 | (channel(i, 8) >> 3) << 5 | channel(i, 0) >> 3);
      }
    });
    files.emplace_back("16 bits 555", f);
    f.compression = bmp::kBiBitfields;
    f.pixels = rows([&](Bytes& out, const std::vector<int>& r) {
      for (int i : r) {
        le16(out, (channel(i, 16) >> 3) << 11 | (channel(i, 8) >> 2) << 5 | channel(i, 0) >> 3);
      }
    });
    files.emplace_back("16 bits 565", f);
    f.bit_count = 32;
    f.compression = bmp::kBiRgb;
    f.pixels = rows([&](Bytes& out, const std::vector<int>& r) {
      for (int i : r) {
        for (int shift : {0, 8, 16, 24})
          out.push_back(static_cast<std::uint8_t>(channel(i, shift)));
      }
    });
    files.emplace_back("32 bits", f);
    f.compression = bmp::kBiBitfields;
    f.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};  // red in the lowest byte
    f.pixels = rows([&](Bytes& out, const std::vector<int>& r) {
      for (int i : r) {
        for (int shift : {16, 8, 0, 24})
          out.push_back(static_cast<std::uint8_t>(channel(i, shift)));
      }
    });
    files.emplace_back("32 bits fields", f);
  }
  const Rows expected = {"M......M", "M.RGBW.M", "M.YRGB.M", "M......M"};
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    const Bytes bytes = file.Build();
    const bmp::Bitmap picture = bmp::ReadBmp(bytes);
    bmp::Bitmap canvas = Canvas(8, 4);
    PlacePicture(picture, Placement::kCentre, {1, 0, 6, 4}, canvas);
    EXPECT_EQ(Letters(canvas), expected);
  }
}

TEST(ComposableSize, Bounds) {
  EXPECT_TRUE(ComposableSize(3840, 1080));
  EXPECT_TRUE(ComposableSize(kMaxComposedSide, 1));
  EXPECT_FALSE(ComposableSize(0, 1080));
  EXPECT_FALSE(ComposableSize(1920, -1));
  EXPECT_FALSE(ComposableSize(kMaxComposedSide + 1, 1));
  EXPECT_FALSE(ComposableSize(kMaxComposedSide, kMaxComposedSide));  // 3 GiB of pixels
}

}  // namespace
}  // namespace wallpaper
