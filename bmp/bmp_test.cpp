#include "bmp/bmp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "bmp/testing/bmp_builder.h"
#include "bmp/testing/memory_file.h"
#include "bmp/testing/recording_files.h"
#include "base/failure.h"

namespace bmp {
namespace {

using namespace bmp::testing;

template <class Change>
BmpFile With(BmpFile f, Change change) {
  change(f);
  return f;
}

BmpFile Rgb24() {
  return With(BmpFile{}, [](BmpFile& f) { f.pixels = Pattern(24); });
}

// 3 x 2 pixels at 8 bits: stride 4.
BmpFile Pal8(std::size_t entries, std::uint32_t colours_used) {
  return With(BmpFile{}, [&](BmpFile& f) {
    f.bit_count = 8;
    f.colours_used = colours_used;
    f.table = Table(entries);
    f.pixels = Pattern(8);
  });
}

BmpFile Core(std::uint16_t bit_count) {
  return With(BmpFile{}, [&](BmpFile& f) {
    f.header_size = 12;
    f.bit_count = bit_count;
    if (bit_count <= 8) f.table = Table(std::size_t{1} << bit_count, 3);
    f.pixels = Pattern(static_cast<std::size_t>(Stride(3, bit_count) * 2));
  });
}

BmpFile Bitfields(std::uint32_t header_size, std::uint16_t bit_count) {
  return With(BmpFile{}, [&](BmpFile& f) {
    f.header_size = header_size;
    f.bit_count = bit_count;
    f.compression = kBiBitfields;
    f.masks = bit_count == 16 ? std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                              : std::array<std::uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
    f.pixels = Pattern(static_cast<std::size_t>(Stride(3, bit_count) * 2));
  });
}

// Run-length data are kept as they are, never decoded: any bytes will do.
BmpFile Rle(std::uint32_t compression, std::size_t entries, std::uint32_t colours_used) {
  return With(BmpFile{}, [&](BmpFile& f) {
    f.bit_count = compression == kBiRle8 ? 8 : 4;
    f.compression = compression;
    f.colours_used = colours_used;
    f.table = Table(entries);
    f.pixels = {3, 9, 0, 0, 2, 1, 0, 1};
  });
}

enum class Outcome { kEmpty, kReadError, kInvalid, kWritten };

struct Case {
  Case(const char* name_, BmpFile input_, Outcome outcome_ = Outcome::kWritten,
       std::optional<BmpFile> output_ = {}, std::uint32_t off_bits_ = 0,
       std::uint32_t file_size_ = 0)
      : name(name_),
        input(std::move(input_)),
        outcome(outcome_),
        output(std::move(output_)),
        off_bits(off_bits_),
        file_size(file_size_) {}

  const char* name;
  BmpFile input;
  Outcome outcome;
  std::optional<BmpFile> output;  // the file the bitmap is written as; none: the input itself
  std::uint32_t off_bits;         // when not 0: the written bfOffBits
  std::uint32_t file_size;        // when not 0: the written bfSize and file length
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Case Refused(const char* name, BmpFile input) {
  return {name, std::move(input), Outcome::kInvalid};
}
Case ReadFails(const char* name, BmpFile input) {
  return {name, std::move(input), Outcome::kReadError};
}
Case Cut(const char* name, BmpFile input, std::size_t length) {
  input.cut = length;
  return ReadFails(name, std::move(input));
}

const Case kCases[] = {
    // Lengths of the file and its first bytes.
    {"ZeroBytes", With(Rgb24(), [](BmpFile& f) { f.cut = 0; }), Outcome::kEmpty},
    Cut("OneByte", Rgb24(), 1),
    Cut("ThirteenBytes", Rgb24(), 13),
    Refused("NotBM", With(Rgb24(), [](BmpFile& f) { f.type = "BA"; })),
    Refused("NotBMLowerCase", With(Rgb24(), [](BmpFile& f) { f.type = "bm"; })),
    Cut("EndsInHeaderSize", Rgb24(), 16),
    Cut("EndsInInfoHeader", Rgb24(), 30),
    Cut("EndsInV5Header", Bitfields(124, 32), 100),
    Cut("EndsInCoreHeader", Core(8), 20),
    Cut("EndsInMasks", Bitfields(40, 16), 60),
    Cut("EndsInTable", Pal8(256, 0), 54 + 100),
    Cut("EndsInCoreTable", Core(4), 26 + 10),
    Cut("EndsInRleTable", Rle(kBiRle8, 256, 0), 54 + 100),
    ReadFails("TableLongerThanFile",
              With(Pal8(16, 16), [](BmpFile& f) { f.colours_used = 305402420; })),
    Refused("PlanesZero", With(Rgb24(), [](BmpFile& f) { f.planes = 0; })),
    Refused("PlanesTwo", With(Rgb24(), [](BmpFile& f) { f.planes = 2; })),
    Refused("CorePlanesTwo", With(Core(24), [](BmpFile& f) { f.planes = 2; })),

    // Files written back as they are.
    {"Rgb24ThreeByTwo", Rgb24(), Outcome::kWritten, {}, 54, 78},
    {"Pal8ThreeByTwo", Pal8(256, 256), Outcome::kWritten, {}, 1078, 1086},
    {"Pal8ColoursUsed16", Pal8(16, 16), Outcome::kWritten, {}, 118, 126},
    {"Pal4Core", Core(4), Outcome::kWritten, {}, 74, 82},
    {"Pal8Core", Core(8), Outcome::kWritten, {}, 14 + 12 + 768},
    {"Rgb24Core", Core(24), Outcome::kWritten, {}, 26, 26 + 24},
    {"TopDown", With(Rgb24(), [](BmpFile& f) { f.height = -2; }), Outcome::kWritten, {}, 54},
    {"Pal8TopDown", With(Pal8(16, 16), [](BmpFile& f) { f.height = -2; })},
    {"Rgb24WithTable",
     With(Rgb24(),
          [](BmpFile& f) {
            f.colours_used = 256;
            f.table = Table(256);
          }),
     Outcome::kWritten,
     {},
     1078,
     1078 + 24},
    {"Bitfields16", Bitfields(40, 16), Outcome::kWritten, {}, 66, 66 + 16},
    {"Bitfields32WithTable",
     With(Bitfields(40, 32),
          [](BmpFile& f) {
            f.colours_used = 2;
            f.table = Table(2);
          }),
     Outcome::kWritten,
     {},
     66 + 8},
    {"TableFourthByteKept", With(Pal8(16, 16), [](BmpFile& f) { f.table = Table(16, 4, 0xAA); })},
    {"Pal1OneEntry",
     With(BmpFile{},
          [](BmpFile& f) {
            f.bit_count = 1;
            f.colours_used = 1;
            f.table = Table(1);
            f.pixels = Pattern(8);
          }),
     Outcome::kWritten,
     {},
     58},
    {"Rle8", Rle(kBiRle8, 256, 0), Outcome::kWritten, {}, 1078, 1078 + 8},
    {"Rle4", Rle(kBiRle4, 16, 0), Outcome::kWritten, {}, 118},
    {"Rle8TableOver256", Rle(kBiRle8, 300, 300), Outcome::kWritten, {}, 14 + 40 + 1200},
    {"Rle8V5Header",
     With(Rle(kBiRle8, 16, 16), [](BmpFile& f) { f.header_size = 124; }),
     Outcome::kWritten,
     {},
     14 + 124 + 64},
    {"Rle8AfterItsPixels", With(Rle(kBiRle8, 16, 16),
                                [](BmpFile& f) {
                                  f.trailer = {7, 7};
                                })},

    // Files written back in their normal form.
    {"Pal8ColoursUsedZero", Pal8(256, 0), Outcome::kWritten, Pal8(256, 256), 1078, 1086},
    {"Pal4ColoursUsed256", With(Pal8(256, 256), [](BmpFile& f) { f.bit_count = 4; }),
     Outcome::kWritten, With(Pal8(16, 16), [](BmpFile& f) { f.bit_count = 4; }), 118},
    {"Pal8Table300", Pal8(300, 300), Outcome::kWritten, Pal8(256, 256), 1078},
    {"Rgb24Table300",
     With(Rgb24(),
          [](BmpFile& f) {
            f.colours_used = 300;
            f.table = Table(300);
          }),
     Outcome::kWritten,
     With(Rgb24(),
          [](BmpFile& f) {
            f.colours_used = 256;
            f.table = Table(256);
          }),
     1078},
    {"V5Bitfields32", Bitfields(124, 32), Outcome::kWritten, Bitfields(40, 32), 66, 90},
    {"V4Bitfields16", Bitfields(108, 16), Outcome::kWritten, Bitfields(40, 16), 66},
    {"V4Rgb24", With(Rgb24(), [](BmpFile& f) { f.header_size = 108; }), Outcome::kWritten, Rgb24(),
     54},
    {"Header52Bitfields", Bitfields(52, 32), Outcome::kWritten, Bitfields(40, 32), 66},
    {"Header56Bitfields", Bitfields(56, 16), Outcome::kWritten, Bitfields(40, 16), 66},
    {"Os2Header64", With(Pal8(256, 0), [](BmpFile& f) { f.header_size = 64; }), Outcome::kWritten,
     Pal8(256, 256), 1078},
    // The 16-byte header ends after the bit count: no resolution, all 2^8 entries.
    {"Os2Header16", With(Pal8(256, 0), [](BmpFile& f) { f.header_size = 16; }), Outcome::kWritten,
     With(Pal8(256, 256), [](BmpFile& f) { f.x_pels = f.y_pels = 0; }), 1078},
    {"FileHeaderRecomputed",
     With(Rgb24(),
          [](BmpFile& f) {
            f.file_size = 1;
            f.reserved1 = 5;
            f.reserved2 = 6;
            f.off_bits = 0;
          }),
     Outcome::kWritten, Rgb24(), 54, 78},
    {"RleFileHeaderRecomputed",
     With(Rle(kBiRle8, 16, 16),
          [](BmpFile& f) {
            f.file_size = 1;
            f.reserved1 = 5;
            f.off_bits = 0;
          }),
     Outcome::kWritten, Rle(kBiRle8, 16, 16), 118},
    {"ShortPixels",
     With(Rgb24(),
          [](BmpFile& f) {
            f.pixels = Pattern(10);
            f.size_image = 24;
          }),
     Outcome::kWritten, With(Rgb24(), [](BmpFile& f) { f.pixels = Sized(Pattern(10), 24); }), 54,
     78},
    {"EndsAfterTable", With(Pal8(256, 256), [](BmpFile& f) { f.cut = 1078; }), Outcome::kWritten,
     With(Pal8(256, 256), [](BmpFile& f) { f.pixels = Bytes(8); })},
    {"OffBitsGap",
     With(Rgb24(),
          [](BmpFile& f) {
            f.gap = {0xA1, 0xA2, 0xA3, 0xA4};
          }),
     Outcome::kWritten,
     With(Rgb24(),
          [](BmpFile& f) {
            f.pixels = Prefix(Concat({0xA1, 0xA2, 0xA3, 0xA4}, f.pixels), 24);
          }),
     54, 78},
    {"SizeImageSmaller", With(Rgb24(), [](BmpFile& f) { f.size_image = 12; }), Outcome::kWritten,
     With(Rgb24(), [](BmpFile& f) { f.pixels = Sized(Prefix(f.pixels, 12), 24); })},
    {"SizeImageLargerThanRows",
     With(Rgb24(),
          [](BmpFile& f) {
            f.size_image = 1000;
            f.trailer = Pattern(100, 2);
          }),
     Outcome::kWritten, Rgb24(), 54, 78},

    // Headers from which no pixel buffer is made.
    Refused("HeaderSize0", With(Rgb24(), [](BmpFile& f) { f.header_size = 0; })),
    Refused("HeaderSize20", With(Rgb24(), [](BmpFile& f) { f.header_size = 20; })),
    Refused("HeaderSize66", With(Rgb24(), [](BmpFile& f) { f.header_size = 66; })),
    Refused("HeaderSizeHuge", With(Rgb24(), [](BmpFile& f) { f.header_size = 0xFFFFFFFF; })),
    Refused("BitCount0", With(Rgb24(), [](BmpFile& f) { f.bit_count = 0; })),
    Refused("BitCount2", With(Pal8(4, 4), [](BmpFile& f) { f.bit_count = 2; })),
    Refused("BitCount64", With(Rgb24(), [](BmpFile& f) { f.bit_count = 64; })),
    Refused("CoreBitCount2", With(Core(1), [](BmpFile& f) { f.bit_count = 2; })),
    Refused("CompressionJpeg", With(Rgb24(), [](BmpFile& f) { f.compression = 4; })),
    Refused("CompressionPng", With(Rgb24(), [](BmpFile& f) { f.compression = 5; })),
    Refused("CompressionAlphaBitfields",
            With(Bitfields(40, 32), [](BmpFile& f) { f.compression = 6; })),
    Refused("Bitfields8", With(Pal8(16, 16), [](BmpFile& f) { f.compression = kBiBitfields; })),
    Refused("Bitfields24", With(Rgb24(), [](BmpFile& f) { f.compression = kBiBitfields; })),
    Refused("Os2Huffman", With(BmpFile{},
                               [](BmpFile& f) {
                                 f.header_size = 64;
                                 f.bit_count = 1;
                                 f.compression = 3;
                                 f.colours_used = 2;
                                 f.table = Table(2);
                                 f.pixels = Pattern(8);
                               })),
    Refused("Os2Header64Bitfields32", Bitfields(64, 32)),
    Refused("Rle8At4Bits", With(Rle(kBiRle8, 16, 16), [](BmpFile& f) { f.bit_count = 4; })),
    Refused("Rle4At8Bits", With(Rle(kBiRle4, 16, 16), [](BmpFile& f) { f.bit_count = 8; })),
    Refused("Rle8TopDown", With(Rle(kBiRle8, 16, 16), [](BmpFile& f) { f.height = -2; })),
    Refused("WidthZero", With(Rgb24(), [](BmpFile& f) { f.width = 0; })),
    Refused("WidthNegative", With(Rgb24(), [](BmpFile& f) { f.width = -3; })),
    Refused("HeightZero", With(Rgb24(), [](BmpFile& f) { f.height = 0; })),
    Refused("CoreWidthZero", With(Core(24), [](BmpFile& f) { f.width = 0; })),
    Refused("CoreHeightZero", With(Core(24), [](BmpFile& f) { f.height = 0; })),
    // Headers that declare more pixel bytes than any bitmap may hold, in a small file.
    Refused("HundredThousandSquared", With(Rgb24(),
                                           [](BmpFile& f) {
                                             f.width = f.height = 100000;
                                             f.size_image = 0;
                                           })),
    Refused("HeightMin",
            With(Rgb24(), [](BmpFile& f) { f.height = std::numeric_limits<std::int32_t>::min(); })),
    Refused("WidthMax", With(Rgb24(),
                             [](BmpFile& f) {
                               f.width = std::numeric_limits<std::int32_t>::max();
                               f.bit_count = 32;
                             })),
    Refused("BothMax", With(Rgb24(),
                            [](BmpFile& f) {
                              f.width = f.height = std::numeric_limits<std::int32_t>::max();
                              f.bit_count = 32;
                            })),
    // 1024 bytes a row: one row more than the bound, top row first or last.
    Refused("OneRowOverBound", With(Pal8(256, 256),
                                    [](BmpFile& f) {
                                      f.width = 1024;
                                      f.height = (1 << 20) + 1;
                                    })),
    Refused("OneRowOverBoundTopDown", With(Pal8(256, 256),
                                           [](BmpFile& f) {
                                             f.width = 1024;
                                             f.height = -((1 << 20) + 1);
                                           })),
    Refused("Rle8OverBound",
            With(Rle(kBiRle8, 16, 16), [](BmpFile& f) { f.width = f.height = 100000; })),
};

class BmpFiles : public ::testing::TestWithParam<Case> {};

void ExpectFailure(const Bytes& file, base::FailureKind kind, std::string_view message) {
  try {
    ReadBmp(file);
    ADD_FAILURE() << "the file was read";
  } catch (const base::Failure& e) {
    EXPECT_EQ(e.kind(), kind);
    EXPECT_EQ(e.message(), message);
  }
}

TEST_P(BmpFiles, ReadsAndWritesBack) {
  const Case& c = GetParam();
  const Bytes file = c.input.Build();
  switch (c.outcome) {
    case Outcome::kReadError:
      ExpectFailure(file, base::FailureKind::kRead, base::messages::kReadError);
      return;
    case Outcome::kInvalid:
      ExpectFailure(file, base::FailureKind::kInvalidGraphic, messages::kInvalidBitmap);
      return;
    case Outcome::kEmpty: {
      Bitmap bitmap = ReadBmp(file);
      EXPECT_TRUE(bitmap.empty);
      MemorySink sink;
      WriteBmp(bitmap, sink);
      EXPECT_TRUE(sink.writes.empty());
      return;
    }
    case Outcome::kWritten: {
      Bitmap bitmap = ReadBmp(file);
      ASSERT_FALSE(bitmap.empty);
      const Bytes out = Written(bitmap);
      EXPECT_EQ(out, c.output ? c.output->Build() : file);
      if (c.off_bits != 0) {
        EXPECT_EQ(At32(out, 10), c.off_bits);
      }
      if (c.file_size != 0) {
        EXPECT_EQ(At32(out, 2), c.file_size);
        EXPECT_EQ(out.size(), c.file_size);
      }
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BmpFiles, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(BmpRead, CoreHeaderGivesCoreKindAndWidenedTable) {
  Bitmap b = ReadBmp(Core(4).Build());
  EXPECT_EQ(b.header_kind, HeaderKind::kCore);
  EXPECT_EQ(b.compression, kBiRgb);
  EXPECT_EQ(b.x_pels_per_meter, 0);
  EXPECT_EQ(b.y_pels_per_meter, 0);
  ASSERT_EQ(b.colour_table.size(), 16u);
  EXPECT_EQ(b.colour_table[5], (RgbQuad{5, 250, 35, 0}));
}

TEST(BmpRead, InfoHeaderFields) {
  BmpFile f = With(Bitfields(124, 32), [](BmpFile& x) {
    x.height = -2;
    x.important = 7;
  });
  Bitmap b = ReadBmp(f.Build());
  EXPECT_EQ(b.header_kind, HeaderKind::kInfo);
  EXPECT_EQ(b.width, 3);
  EXPECT_EQ(b.height, -2);
  EXPECT_EQ(b.bit_count, 32);
  EXPECT_EQ(b.compression, kBiBitfields);
  EXPECT_EQ(b.masks, f.masks);
  EXPECT_EQ(b.x_pels_per_meter, 2835);
  EXPECT_EQ(b.y_pels_per_meter, 3780);
  EXPECT_EQ(b.important_colours, 7u);
  EXPECT_EQ(ToBytes(b.pixels), f.pixels);
  EXPECT_FALSE(b.retained);
}

TEST(BmpRead, RleKeepsTheFileFromItsInfoHeader) {
  const Bytes file = Rle(kBiRle4, 16, 0).Build();
  Bitmap b = ReadBmp(file);
  ASSERT_TRUE(b.retained);
  EXPECT_EQ(*b.retained, Bytes(file.begin() + 14, file.end()));
  EXPECT_EQ(b.colour_table.size(), 16u);
  EXPECT_EQ(b.colour_table[3], (RgbQuad{3, 252, 21, 0}));
  EXPECT_TRUE(b.pixels.empty());
}

// What the JPEG decoder hands over: no source file behind it.
TEST(BmpWrite, DecodedBitmaps) {
  Bitmap colour;
  colour.empty = false;
  colour.width = 3;
  colour.height = 2;
  colour.bit_count = 24;
  colour.pixels = ToPixels(Pattern(24));
  EXPECT_EQ(Written(colour), With(Rgb24(), [](BmpFile& f) { f.x_pels = f.y_pels = 0; }).Build());

  Bitmap grey = colour;
  grey.bit_count = 8;
  grey.pixels = ToPixels(Pattern(8));
  grey.colour_table.assign(256, RgbQuad{});
  for (std::size_t i = 0; i < 256; ++i) {
    grey.colour_table[i] = RgbQuad{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                   static_cast<std::uint8_t>(i * 7), 0};
  }
  EXPECT_EQ(Written(grey),
            With(Pal8(256, 256), [](BmpFile& f) { f.x_pels = f.y_pels = 0; }).Build());
}

TEST(BmpWrite, CoreBitmapAlwaysHasTheFullTable) {
  Bitmap b = ReadBmp(Core(4).Build());
  b.colour_table.resize(2);
  Bytes expected = Core(4).Build();
  std::fill(expected.begin() + 26 + 6, expected.begin() + 26 + 48, 0);
  EXPECT_EQ(Written(b), expected);
}

TEST(BmpWrite, RefusesAPixelBufferOfTheWrongSize) {
  Bitmap b = ReadBmp(Rgb24().Build());
  b.pixels.pop_back();
  MemorySink sink;
  EXPECT_THROW(WriteBmp(b, sink), std::invalid_argument);
  EXPECT_TRUE(sink.writes.empty());
}

}  // namespace
}  // namespace bmp
