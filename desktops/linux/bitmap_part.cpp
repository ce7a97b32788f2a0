#include "desktops/linux/bitmap_part.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "bmp/bmp_header.h"
#include "bmp/bmp_layout.h"
#include "formats/little_endian.h"

namespace desktops {

namespace {

// Whether all of [offset, offset + size) of fd was read into out.
bool ReadAt(int fd, std::uint64_t offset, std::size_t size, std::uint8_t* out) {
  while (size != 0) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    const ssize_t n = pread(fd, out, size, static_cast<off_t>(offset));
    if (n <= 0) return false;  // the file is shorter than its headers said: changed since
    out += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

BitmapHeaders ReadBitmapHeaders(int fd, std::uint64_t file_size, BitmapPart* part) {
  std::uint8_t h[bmp::kFileHeaderSize + bmp::kInfoHeaderSize];
  if (file_size < sizeof h || !ReadAt(fd, 0, sizeof h, h)) return BitmapHeaders::kOtherFormat;
  const bmp::HeaderRead read = bmp::ReadBmpHeader(h);
  const bmp::BmpHeader& header = read.header;
  const unsigned bit_count = header.bit_count;
  if (read.status != bmp::HeaderStatus::kRead || !bmp::IsWindowsInfoHeader(header.header_size) ||
      header.compression != bmp::kBiRgb || (bit_count != 24 && bit_count != 8)) {
    return BitmapHeaders::kOtherFormat;
  }
  // From here on the file claims a kind read here: sizes that do not fit make it malformed.
  const std::int32_t width = header.width, height = header.height;
  const std::uint64_t pixels = header.pixel_offset;
  const std::uint64_t table_at = bmp::kFileHeaderSize + header.header_size;
  if (!header.HasPixels() || height == std::numeric_limits<std::int32_t>::min() ||
      pixels < table_at || pixels > file_size) {
    return BitmapHeaders::kMalformed;
  }
  const std::uint64_t stride = bmp::Stride(width, bit_count);
  const std::uint64_t rows = header.Rows();
  if (rows > (file_size - pixels) / stride) return BitmapHeaders::kMalformed;

  BitmapPart p;
  p.fd = fd;
  p.width = width;
  p.height = static_cast<int>(rows);
  p.top_down = height < 0;
  p.bit_count = bit_count;
  p.pixels = pixels;
  p.stride = stride;
  if (bit_count == 8) {
    // As many entries as lie between the headers and the pixels, as other readers take them.
    const std::size_t entries = static_cast<std::size_t>(
        std::min<std::uint64_t>((pixels - table_at) / bmp::kInfoEntrySize, bmp::kMaxTableEntries));
    std::uint8_t table[bmp::kMaxTableEntries * bmp::kInfoEntrySize];
    if (!ReadAt(fd, table_at, entries * bmp::kInfoEntrySize, table)) {
      return BitmapHeaders::kMalformed;
    }
    namespace te = bmp::table_entry;
    for (std::size_t i = 0; i < entries; ++i) {
      const std::uint8_t* e = table + i * bmp::kInfoEntrySize;
      p.table[i] =
          std::uint32_t{e[te::kRed]} << 16 | std::uint32_t{e[te::kGreen]} << 8 | e[te::kBlue];
    }
  }
  *part = p;
  return BitmapHeaders::kRead;
}

bool BitmapPart::ReadStored(int x, int y, int w, std::uint8_t* out) const {
  if (x < 0 || y < 0 || w < 0 || x > width - w || y >= height) return false;
  const std::uint64_t stored = static_cast<std::uint64_t>(top_down ? y : height - 1 - y);
  const std::uint64_t at =
      pixels + stored * stride + std::uint64_t{static_cast<unsigned>(x)} * (bit_count / 8);
  return ReadAt(fd, at, static_cast<std::size_t>(w) * (bit_count / 8), out);
}

bool BitmapPart::Read(int x, int y, int w, int h, std::uint8_t* out, std::size_t out_stride) const {
  if (x < 0 || y < 0 || w < 0 || h < 0 || x > width - w || y > height - h) return false;
  const std::size_t n = static_cast<std::size_t>(w);
  for (int row = y; row < y + h; ++row, out += out_stride) {
    // The stored pixels go to the end of the row's 4 n bytes, then spread forwards over it:
    // each write ends before the next stored pixel begins.
    if (bit_count == 24) {
      std::uint8_t* stored_row = out + n;
      if (!ReadStored(x, row, w, stored_row)) return false;
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = stored_row[3 * i], g = stored_row[3 * i + 1],
                           r = stored_row[3 * i + 2];
        out[4 * i] = b;
        out[4 * i + 1] = g;
        out[4 * i + 2] = r;
        out[4 * i + 3] = 0;
      }
    } else {
      std::uint8_t* stored_row = out + 3 * n;
      if (!ReadStored(x, row, w, stored_row)) return false;
      for (std::size_t i = 0; i < n; ++i) {
        formats::StoreLe32(out + 4 * i, table[stored_row[i]]);
      }
    }
  }
  return true;
}

}  // namespace desktops
