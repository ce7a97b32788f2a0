// The BMP reader over any bytes, then the writer: what the writer makes reads back to the same
// bitmap, and writing that again gives the same bytes. The header reader the bare X root shares
// gives every bitmap the reader takes its own fields.
#include <cstdint>
#include <span>

#include "bmp/bmp.h"
#include "bmp/bmp_header.h"
#include "fuzz/fuzz_support.h"
#include "base/failure.h"

namespace {

bool SameBitmap(const bmp::Bitmap& a, const bmp::Bitmap& b) {
  if (a.empty || b.empty) return a.empty == b.empty;
  return a.header_kind == b.header_kind && a.width == b.width && a.height == b.height &&
         a.bit_count == b.bit_count && a.compression == b.compression && a.masks == b.masks &&
         a.colour_table == b.colour_table && a.x_pels_per_meter == b.x_pels_per_meter &&
         a.y_pels_per_meter == b.y_pels_per_meter && a.important_colours == b.important_colours &&
         a.pixels == b.pixels && a.retained == b.retained &&
         a.retained_header_size == b.retained_header_size &&
         a.retained_table_entries == b.retained_table_entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bmp::Bitmap bitmap;
  try {
    bitmap = bmp::ReadBmp(std::span<const std::uint8_t>(data, size));
  } catch (const base::Failure& f) {
    // The two failures a file may cause; any other is a finding.
    FUZZ_CHECK(f.kind() == base::FailureKind::kInvalidGraphic ||
               f.kind() == base::FailureKind::kRead);
    return 0;
  }
  if (!bitmap.empty && !bitmap.retained) {
    FUZZ_CHECK(bitmap.pixels.size() ==
               bmp::Stride(bitmap.width, bitmap.bit_count) *
                   static_cast<std::uint64_t>(bitmap.height < 0 ? -std::int64_t{bitmap.height}
                                                                : bitmap.height));
    FUZZ_CHECK(bitmap.pixels.size() <= bmp::kMaxPixelBytes);
    // The pixel data begin after at least the file header and the smallest header: the bytes
    // beyond what the file can have given are the zeros of rows it lacks.
    const std::size_t given = size > 26 ? size - 26 : 0;
    for (std::size_t i = given; i < bitmap.pixels.size(); ++i) FUZZ_CHECK(bitmap.pixels[i] == 0);
  }
  FUZZ_CHECK(bitmap.colour_table.size() <= 256);
  if (!bitmap.empty) {
    const bmp::HeaderRead read = bmp::ReadBmpHeader(std::span<const std::uint8_t>(data, size));
    FUZZ_CHECK(read.status == bmp::HeaderStatus::kRead && read.header.HasPixels());
    FUZZ_CHECK(read.header.width == bitmap.width && read.header.height == bitmap.height &&
               read.header.bit_count == bitmap.bit_count &&
               read.header.compression == bitmap.compression);
  }

  fuzz::MemoryWritable first;
  bmp::WriteBmp(bitmap, first);
  FUZZ_CHECK(bitmap.empty == first.bytes.empty());
  bmp::Bitmap again = bmp::ReadBmp(first.bytes);  // anything the writer makes is readable
  FUZZ_CHECK(SameBitmap(bitmap, again));
  fuzz::MemoryWritable second;
  bmp::WriteBmp(again, second);
  FUZZ_CHECK(first.bytes == second.bytes);
  return 0;
}
