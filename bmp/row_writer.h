// A bitmap written row by row as a decoder delivers it: each batch of rows goes straight to
// its final place in the BMP file, so that no picture is held whole in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bmp/bitmap.h"
#include "base/files.h"

namespace bmp {

// What a decoder tells before its first row.
struct RowFormat {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // 24: blue, green, red per pixel, no colour table; 8: one colour-table index per pixel.
  std::uint16_t bit_count = 24;
  // Written as it is, its size as biClrUsed.
  std::vector<RgbQuad> colour_table;
};

// The file gets its full size and its headers at once (a 40-byte info header, BI_RGB,
// resolution 0, important colours 0, the colour table, then the pixel data bottom row first,
// as Bitmap and WriteBmp have them). The decoder fills a batch of rows, the picture's top row
// first, in the buffer Row() points into, and Put() stores them with one positioned write:
// since the file is bottom-up, rows first .. first + n - 1 go in reverse order at
// pixel offset + (height - first - n) * stride, and the batch buffer holds them in that order.
// Rows never put stay zero bytes. Every write that is refused raises base::WriteError
// with the file's reason, and nothing more is written.
class RowWriter {
 public:
  // Rows of a batch: enough for few system calls, small beside the picture. A single row of
  // more than kBatchBytes is a batch of its own.
  static constexpr std::size_t kMaxBatchRows = 64;
  static constexpr std::size_t kBatchBytes = std::size_t{1} << 20;

  // Raises OutOfResources when the batch buffer cannot be had, before out is touched; then
  // sizes out and writes the headers.
  RowWriter(base::WritableFile& out, const RowFormat& format);

  std::uint64_t stride() const { return stride_; }
  // The picture rows stored so far, from the top: the first row of the next batch.
  std::uint32_t next_row() const { return next_row_; }
  // Rows the next batch takes at most: fewer at the end of the picture.
  std::size_t batch_rows() const;
  // Row i of the next batch, stride() bytes; its bytes after the pixels are zero and stay so
  // unless the decoder writes them.
  std::uint8_t* Row(std::size_t i) { return batch_.get() + (capacity_ - 1 - i) * stride_; }
  // Stores rows 0 .. n - 1 of the batch as the picture's next n rows (n <= batch_rows()).
  void Put(std::size_t n);

 private:
  base::WritableFile& out_;
  std::uint32_t height_;
  std::uint64_t stride_;
  std::uint64_t pixel_offset_;
  std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> batch_;
  std::uint32_t next_row_ = 0;
};

// Where a decoder's bitmap goes. The decoder opens it once it knows the picture's format,
// after everything that may refuse the picture as a whole and before its first row, so that a
// picture refused early leaves the target untouched.
class RowTarget {
 public:
  virtual ~RowTarget() = default;
  // The file the rows go to, valid while the target lives; raises the target's failure when
  // it cannot be made.
  virtual base::WritableFile& Open(const RowFormat& format) = 0;
};

}  // namespace bmp
