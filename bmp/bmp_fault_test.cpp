// Files that deliver fewer bytes than they claim, writes that are refused, the number and kind
// of the file operations a bitmap passes through, and bitmaps written row by row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bmp/bmp.h"
#include "bmp/row_writer.h"
#include "bmp/testing/bmp_builder.h"
#include "bmp/testing/memory_file.h"
#include "bmp/testing/recording_files.h"
#include "base/failure.h"

namespace bmp {
namespace {

using namespace bmp::testing;
using base::FailureKind;

// 16 bits with bit fields and an optional table: a file with all five parts.
BmpFile FiveParts() {
  BmpFile f;
  f.bit_count = 16;
  f.compression = kBiBitfields;
  f.colours_used = 4;
  f.table = Table(4);
  f.pixels = Pattern(16);
  return f;
}

TEST(BmpShortRead, InsideHeadersMasksOrTableFails) {
  const Bytes file = FiveParts().Build();
  const std::size_t pixel_start = 14 + 40 + 12 + 16;
  for (std::size_t delivered = 0; delivered < pixel_start; ++delivered) {
    MemorySource source(file, file.size(), delivered);
    EXPECT_EQ(FailureOf([&] { ReadBmp(source); }), FailureKind::kRead)
        << delivered << " bytes delivered";
  }
}

TEST(BmpShortRead, InsidePixelDataLeavesZeros) {
  const Bytes file = FiveParts().Build();
  const std::size_t pixel_start = 14 + 40 + 12 + 16;
  for (std::size_t delivered = pixel_start; delivered <= file.size(); ++delivered) {
    MemorySource source(file, file.size(), delivered);
    Bitmap b = ReadBmp(source);
    EXPECT_EQ(ToBytes(b.pixels), Sized(Prefix(FiveParts().pixels, delivered - pixel_start), 16));
  }
}

TEST(BmpShortRead, RleKeepsWhatTheFileGave) {
  BmpFile f;
  f.bit_count = 8;
  f.compression = kBiRle8;
  f.colours_used = 2;
  f.table = Table(2);
  f.pixels = {1, 2, 0, 0, 3, 4, 0, 1};
  const Bytes file = f.Build();
  MemorySource source(file, file.size(), file.size() - 3);
  Bitmap b = ReadBmp(source);
  EXPECT_EQ(*b.retained, Bytes(file.begin() + 14, file.end() - 3));

  MemorySource in_table(file, file.size(), 14 + 40 + 5);
  EXPECT_EQ(FailureOf([&] { ReadBmp(in_table); }), FailureKind::kRead);
}

// A file that claims to be longer than a bitmap may be: its rest is never allocated.
TEST(BmpShortRead, RleLongerThanTheBoundIsRefused) {
  BmpFile f;
  f.bit_count = 8;
  f.compression = kBiRle8;
  f.colours_used = 2;
  f.table = Table(2);
  MemorySource source(f.Build(), 14 + kMaxPixelBytes + 1, 1000);
  EXPECT_EQ(FailureOf([&] { ReadBmp(source); }), FailureKind::kInvalidGraphic);
}

TEST(BmpRefusedWrite, EachPartFailsAndKeepsWhatWasStoredBefore) {
  const Bitmap b = ReadBmp(FiveParts().Build());
  const Bytes full = Written(b);
  ASSERT_EQ(full.size(), 98u);
  const std::size_t part_starts[] = {0, 14, 54, 66, 82};
  for (int failing = 0; failing < 5; ++failing) {
    MemorySink sink(failing);
    EXPECT_EQ(FailureOf([&] { WriteBmp(b, sink); }), FailureKind::kWrite);
    ASSERT_EQ(sink.writes.size(), static_cast<std::size_t>(failing) + 1);
    EXPECT_EQ(sink.bytes, Prefix(full, part_starts[failing]));
  }
}

TEST(BmpRefusedWrite, RetainedBytesFail) {
  BmpFile f;
  f.bit_count = 4;
  f.compression = kBiRle4;
  f.pixels = {0, 1};
  f.table = Table(16);
  const Bitmap b = ReadBmp(f.Build());
  for (int failing = 0; failing < 2; ++failing) {
    MemorySink sink(failing);
    EXPECT_EQ(FailureOf([&] { WriteBmp(b, sink); }), FailureKind::kWrite);
    EXPECT_EQ(sink.writes.size(), static_cast<std::size_t>(failing) + 1);
  }
}

TEST(BmpRefusedWrite, MessageTextAndReason) {
  MemorySink sink(0);
  try {
    WriteBmp(ReadBmp(FiveParts().Build()), sink);
    FAIL();
  } catch (const base::Failure& e) {
    EXPECT_EQ(e.kind(), FailureKind::kWrite);
    EXPECT_EQ(e.message(), base::messages::kWriteError);
    EXPECT_EQ(e.reason(), MemorySink::kRefusal);
  }
}

// A large picture goes through with its pixel data read once, straight into the bitmap, and
// written once, straight from it.
TEST(BmpPassThrough, PixelsAreReadAndWrittenInOnePiece) {
  BmpFile f;
  f.width = 1999;
  f.height = 1001;
  const auto pixel_bytes = static_cast<std::size_t>(Stride(1999, 24) * 1001);
  f.pixels = Pattern(pixel_bytes);
  const Bytes file = f.Build();

  MemorySource source(file);
  Bitmap b = ReadBmp(source);
  ASSERT_LE(source.reads.size(), 4u);
  EXPECT_EQ(source.reads.back().buffer, b.pixels.data());
  EXPECT_EQ(source.reads.back().n, pixel_bytes);

  MemorySink sink;
  WriteBmp(b, sink);
  ASSERT_EQ(sink.writes.size(), 3u);  // file header, info header, pixel data
  EXPECT_EQ(sink.writes.back().data, b.pixels.data());
  EXPECT_EQ(sink.bytes, file);
}

TEST(BmpPassThrough, RetainedBytesAreWrittenInOnePiece) {
  BmpFile f;
  f.bit_count = 8;
  f.compression = kBiRle8;
  f.table = Table(256);
  f.pixels = Pattern(100000);
  const Bytes file = f.Build();
  MemorySource source(file);
  Bitmap b = ReadBmp(source);
  ASSERT_LE(source.reads.size(), 4u);
  EXPECT_EQ(source.reads.back().buffer, b.retained->data() + 40);
  EXPECT_EQ(source.reads.back().n, file.size() - 14 - 40);

  MemorySink sink;
  WriteBmp(b, sink);
  ASSERT_EQ(sink.writes.size(), 2u);
  EXPECT_EQ(sink.writes.back().data, b.retained->data());
  EXPECT_EQ(sink.bytes, file);
}

// Rows put in batches of any size make the file WriteBmp makes of the whole bitmap, each batch
// in one positioned write at its place in the bottom-up file.
TEST(BmpRowWriter, BatchesMakeTheFileOfTheWholeBitmap) {
  for (std::uint16_t bits : {std::uint16_t{24}, std::uint16_t{8}}) {
    SCOPED_TRACE(bits);
    RowFormat format;
    format.width = 5;
    format.height = 9;
    format.bit_count = bits;
    if (bits == 8) format.colour_table = std::vector<RgbQuad>(256, RgbQuad{1, 2, 3, 0});
    const std::size_t stride = static_cast<std::size_t>(Stride(5, bits));
    const std::size_t row_bytes = bits == 8 ? 5 : 15;
    const Bytes rows = Pattern(stride * 9);  // top row first

    Bitmap whole;
    whole.empty = false;
    whole.width = 5;
    whole.height = 9;
    whole.bit_count = bits;
    whole.colour_table = format.colour_table;
    whole.pixels.resize(stride * 9);
    for (std::size_t y = 0; y < 9; ++y) {
      std::uint8_t* row = whole.pixels.data() + (8 - y) * stride;
      std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(y * stride), row_bytes, row);
      std::fill(row + row_bytes, row + stride, 0);  // alignment bytes are 0
    }

    MemorySink sink;
    RowWriter writer(sink, format);
    const std::size_t pixel_offset = 14 + 40 + format.colour_table.size() * 4;
    std::size_t first = 0;
    for (std::size_t n : {1, 3, 4, 1}) {
      ASSERT_GE(writer.batch_rows(), n);
      for (std::size_t i = 0; i < n; ++i) {
        std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>((first + i) * stride), row_bytes,
                    writer.Row(i));
      }
      writer.Put(n);
      first += n;
      EXPECT_EQ(writer.next_row(), first);
      EXPECT_EQ(sink.writes.back().offset, pixel_offset + (9 - first) * stride);
      EXPECT_EQ(sink.writes.back().n, n * stride);
    }
    EXPECT_EQ(writer.batch_rows(), 0u);
    ASSERT_EQ(sink.sizes, std::vector<std::uint64_t>{pixel_offset + 9 * stride});
    EXPECT_EQ(sink.writes.size(), 5u);  // the headers, then one write per batch
    EXPECT_EQ(sink.writes.front().offset, 0u);
    EXPECT_EQ(sink.bytes, Written(whole));
  }
}

TEST(BmpRowWriter, RefusedWritesFail) {
  RowFormat format;
  format.width = 3;
  format.height = 4;
  for (int failing = 0; failing < 2; ++failing) {
    MemorySink sink(failing);
    EXPECT_EQ(FailureOf([&] {
                RowWriter writer(sink, format);
                writer.Put(writer.batch_rows());
              }),
              FailureKind::kWrite);
    EXPECT_EQ(sink.writes.size(), static_cast<std::size_t>(failing) + 1);
  }
}

}  // namespace
}  // namespace bmp
