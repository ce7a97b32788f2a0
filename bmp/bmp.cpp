#include "bmp/bmp.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/errors.h"
#include "platform/memory_file.h"

namespace bmp {

namespace {

using platform::EInvalidGraphic;
using platform::EReadError;
using platform::EWriteError;

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::size_t kMaskBytes = 12;
constexpr std::size_t kLargestHeader = 124;
constexpr std::size_t kMaxTableEntries = 256;

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::int32_t GetSigned32(const std::uint8_t* p) { return static_cast<std::int32_t>(Get32(p)); }

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// Header sizes whose fields sit where the 40-byte header has them: the 12-byte core header,
// the 40-byte header and its later extensions (52, 56, 108 and 124 bytes), and the OS/2 2.x
// headers (16 bytes, the fields after biBitCount left out and so 0; and 64 bytes).
bool KnownHeaderSize(std::uint32_t size) {
  switch (size) {
    case 12:
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
      return true;
    default:
      return false;
  }
}

// Of these, the ones that hold the three masks themselves, right after the first 40 bytes.
bool HeaderHoldsMasks(std::uint32_t size) {
  return size == 52 || size == 56 || size == 108 || size == 124;
}

bool KnownBitCount(unsigned bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The file, read front to back, with a count of the bytes it still holds.
class Source {
 public:
  explicit Source(platform::ReadableFile& file) : file_(file), left_(file.Size()) {}

  std::uint64_t Left() const { return left_; }

  // Exactly n bytes of a header or table: a file that ends inside them fails.
  void Read(void* buffer, std::size_t n) {
    if (n == 0) return;
    if (n > left_ || file_.Read(buffer, n) != n) throw EReadError();
    left_ -= n;
  }

  void Skip(std::uint64_t n) {
    if (n > left_) throw EReadError();
    std::array<std::uint8_t, 4096> scratch;
    while (n > 0) {
      auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(n, scratch.size()));
      Read(scratch.data(), chunk);
      n -= chunk;
    }
  }

  // Up to n bytes in one read, as many as the file still gives.
  std::size_t ReadAvailable(void* buffer, std::size_t n) {
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
    if (n == 0) return 0;
    std::size_t got = std::min(file_.Read(buffer, n), n);
    left_ -= got;
    return got;
  }

 private:
  platform::ReadableFile& file_;
  std::uint64_t left_;
};

struct Header {
  std::uint32_t size = 0;
  std::uint32_t size_image = 0;
  std::uint32_t colours_used = 0;
};

// Refuses, before anything is allocated, a header from which no sound pixel buffer can be
// made. Returns stride * abs(height).
std::uint64_t CheckBitmap(const TBitmap& b, std::uint32_t header_size) {
  if (!KnownBitCount(b.bit_count)) throw EInvalidGraphic();
  switch (b.compression) {
    case kBiRgb:
      break;
    case kBiRle8:
    case kBiRle4:
      // Run-length data go with one pixel size each and are always stored bottom row first.
      if (b.bit_count != (b.compression == kBiRle8 ? 8 : 4) || b.height < 0) {
        throw EInvalidGraphic();
      }
      break;
    case kBiBitfields:
      // In the OS/2 headers the same value means Huffman coding, which is not supported.
      if ((b.bit_count != 16 && b.bit_count != 32) || header_size == 16 || header_size == 64) {
        throw EInvalidGraphic();
      }
      break;
    default:
      throw EInvalidGraphic();
  }
  if (b.width <= 0 || b.height == 0) throw EInvalidGraphic();
  const std::uint64_t stride = Stride(b.width, b.bit_count);
  const std::uint64_t rows = static_cast<std::uint64_t>(std::abs(std::int64_t{b.height}));
  // Both factors are checked on their own first, so that the product cannot overflow.
  if (stride > kMaxPixelBytes || rows > kMaxPixelBytes / stride) throw EInvalidGraphic();
  return stride * rows;
}

RgbQuad Entry(const std::uint8_t* p, bool core) {
  return RgbQuad{p[0], p[1], p[2], core ? std::uint8_t{0} : p[3]};
}

}  // namespace

TBitmap ReadBmp(platform::ReadableFile& file) {
  Source in(file);
  TBitmap bitmap;
  if (in.Left() == 0) return bitmap;

  std::array<std::uint8_t, kFileHeaderSize> file_header;
  in.Read(file_header.data(), file_header.size());
  if (file_header[0] != 'B' || file_header[1] != 'M') throw EInvalidGraphic();

  // The whole header, zero beyond its end so that short forms read their missing fields as 0.
  std::array<std::uint8_t, kLargestHeader> h{};
  in.Read(h.data(), 4);
  Header header;
  header.size = Get32(h.data());
  if (!KnownHeaderSize(header.size)) throw EInvalidGraphic();
  in.Read(h.data() + 4, header.size - 4);

  bitmap.empty = false;
  std::uint16_t planes = 0;
  if (header.size == kCoreHeaderSize) {
    bitmap.header_kind = HeaderKind::kCore;
    bitmap.width = Get16(&h[4]);
    bitmap.height = Get16(&h[6]);
    planes = Get16(&h[8]);
    bitmap.bit_count = Get16(&h[10]);
  } else {
    bitmap.header_kind = HeaderKind::kInfo;
    bitmap.width = GetSigned32(&h[4]);
    bitmap.height = GetSigned32(&h[8]);
    planes = Get16(&h[12]);
    bitmap.bit_count = Get16(&h[14]);
    bitmap.compression = Get32(&h[16]);
    header.size_image = Get32(&h[20]);
    bitmap.x_pels_per_meter = GetSigned32(&h[24]);
    bitmap.y_pels_per_meter = GetSigned32(&h[28]);
    header.colours_used = Get32(&h[32]);
    bitmap.important_colours = Get32(&h[36]);
  }
  if (planes != 1) throw EInvalidGraphic();
  const std::uint64_t pixel_bytes = CheckBitmap(bitmap, header.size);

  if (bitmap.compression == kBiBitfields) {
    if (HeaderHoldsMasks(header.size)) {
      for (std::size_t i = 0; i < 3; ++i) bitmap.masks[i] = Get32(&h[40 + 4 * i]);
    } else {
      std::array<std::uint8_t, kMaskBytes> masks;
      in.Read(masks.data(), masks.size());
      for (std::size_t i = 0; i < 3; ++i) bitmap.masks[i] = Get32(&masks[4 * i]);
    }
  }

  const bool core = bitmap.header_kind == HeaderKind::kCore;
  const std::uint64_t entry_size = core ? 3 : 4;
  const std::uint64_t palette_limit = bitmap.bit_count <= 8 ? 1u << bitmap.bit_count : 0;
  const std::uint64_t entries =
      !core && header.colours_used != 0 ? header.colours_used : palette_limit;
  // Entries beyond what the pixels can index (or beyond 256 for an optional table) are
  // skipped, so that the pixel data still begin after all the entries the file holds.
  const std::size_t kept = static_cast<std::size_t>(
      std::min<std::uint64_t>(entries, bitmap.bit_count <= 8 ? palette_limit : kMaxTableEntries));
  bitmap.colour_table.resize(kept);

  if (bitmap.compression == kBiRle8 || bitmap.compression == kBiRle4) {
    // The whole rest of the file is kept, so the table is taken from the kept bytes.
    const std::uint64_t length = header.size + in.Left();
    if (length > kMaxPixelBytes) throw EInvalidGraphic();
    std::vector<std::uint8_t> retained(static_cast<std::size_t>(length));
    std::memcpy(retained.data(), h.data(), header.size);
    retained.resize(header.size +
                    in.ReadAvailable(retained.data() + header.size, retained.size() - header.size));
    if (entries * entry_size > retained.size() - header.size) throw EReadError();
    const std::uint8_t* table = retained.data() + header.size;
    for (std::size_t i = 0; i < kept; ++i) bitmap.colour_table[i] = Entry(table + i * 4, false);
    bitmap.retained = std::move(retained);
    bitmap.retained_header_size = header.size;
    bitmap.retained_table_entries = static_cast<std::uint32_t>(entries);
    return bitmap;
  }

  if (entries * entry_size > in.Left()) throw EReadError();
  std::array<std::uint8_t, kMaxTableEntries * 4> table;
  in.Read(table.data(), static_cast<std::size_t>(kept * entry_size));
  for (std::size_t i = 0; i < kept; ++i) {
    bitmap.colour_table[i] = Entry(table.data() + i * entry_size, core);
  }
  in.Skip((entries - kept) * entry_size);

  // The pixel data begin right after the table, wherever the file header says they are.
  const std::uint64_t declared = header.size_image != 0 ? header.size_image : pixel_bytes;
  const auto count = static_cast<std::size_t>(std::min({in.Left(), declared, pixel_bytes}));
  bitmap.pixels.resize(static_cast<std::size_t>(pixel_bytes));
  const std::size_t got = in.ReadAvailable(bitmap.pixels.data(), count);
  std::fill(bitmap.pixels.begin() + static_cast<std::ptrdiff_t>(got), bitmap.pixels.end(),
            std::uint8_t{0});  // rows the file lacks are 0
  return bitmap;
}

TBitmap ReadBmp(std::span<const std::uint8_t> bytes) {
  platform::MemoryFile file(bytes);
  return ReadBmp(file);
}

void WriteBmp(const TBitmap& bitmap, platform::WritableFile& out) {
  if (bitmap.empty) return;
  auto write = [&out](const void* data, std::size_t n) {
    if (n > 0 && out.Write(data, n) != n) throw EWriteError();
  };
  std::array<std::uint8_t, kFileHeaderSize> file_header{'B', 'M'};

  if (bitmap.retained) {
    const std::vector<std::uint8_t>& retained = *bitmap.retained;
    const std::uint64_t size = kFileHeaderSize + retained.size();
    const std::uint64_t offset = kFileHeaderSize + std::uint64_t{bitmap.retained_header_size} +
                                 4 * std::uint64_t{bitmap.retained_table_entries};
    if (size > UINT32_MAX || offset > UINT32_MAX) {
      throw std::invalid_argument("bitmap too large for a BMP file");
    }
    Put32(&file_header[2], static_cast<std::uint32_t>(size));
    Put32(&file_header[10], static_cast<std::uint32_t>(offset));
    write(file_header.data(), file_header.size());
    write(retained.data(), retained.size());
    return;
  }

  const bool core = bitmap.header_kind == HeaderKind::kCore;
  const std::uint64_t pixel_bytes =
      Stride(bitmap.width, bitmap.bit_count) *
      static_cast<std::uint64_t>(std::abs(std::int64_t{bitmap.height}));
  if (bitmap.pixels.size() != pixel_bytes) {
    throw std::invalid_argument("bitmap pixel buffer does not match its size");
  }

  std::array<std::uint8_t, kInfoHeaderSize> header{};
  std::size_t header_size = kInfoHeaderSize;
  std::array<std::uint8_t, kMaskBytes> masks{};
  std::size_t mask_bytes = 0;
  std::vector<std::uint8_t> table;
  if (core) {
    header_size = kCoreHeaderSize;
    Put32(&header[0], kCoreHeaderSize);
    Put16(&header[4], static_cast<std::uint16_t>(bitmap.width));
    Put16(&header[6], static_cast<std::uint16_t>(bitmap.height));
    Put16(&header[8], 1);
    Put16(&header[10], bitmap.bit_count);
    if (bitmap.bit_count <= 8) {
      // Always the full table of triples; entries the bitmap lacks are black.
      table.resize(std::size_t{3} << bitmap.bit_count);
      const std::size_t n = std::min(bitmap.colour_table.size(), table.size() / 3);
      for (std::size_t i = 0; i < n; ++i) {
        const RgbQuad& q = bitmap.colour_table[i];
        table[3 * i] = q.blue;
        table[3 * i + 1] = q.green;
        table[3 * i + 2] = q.red;
      }
    }
  } else {
    Put32(&header[0], kInfoHeaderSize);
    Put32(&header[4], static_cast<std::uint32_t>(bitmap.width));
    Put32(&header[8], static_cast<std::uint32_t>(bitmap.height));
    Put16(&header[12], 1);
    Put16(&header[14], bitmap.bit_count);
    Put32(&header[16], bitmap.compression);
    Put32(&header[20], static_cast<std::uint32_t>(pixel_bytes));
    Put32(&header[24], static_cast<std::uint32_t>(bitmap.x_pels_per_meter));
    Put32(&header[28], static_cast<std::uint32_t>(bitmap.y_pels_per_meter));
    Put32(&header[32], static_cast<std::uint32_t>(bitmap.colour_table.size()));
    Put32(&header[36], bitmap.important_colours);
    if (bitmap.compression == kBiBitfields && bitmap.bit_count > 8) {
      mask_bytes = kMaskBytes;
      for (std::size_t i = 0; i < 3; ++i) Put32(&masks[4 * i], bitmap.masks[i]);
    }
    table.resize(bitmap.colour_table.size() * 4);
    for (std::size_t i = 0; i < bitmap.colour_table.size(); ++i) {
      const RgbQuad& q = bitmap.colour_table[i];
      table[4 * i] = q.blue;
      table[4 * i + 1] = q.green;
      table[4 * i + 2] = q.red;
      table[4 * i + 3] = q.reserved;
    }
  }

  const std::uint64_t offset = kFileHeaderSize + header_size + mask_bytes + table.size();
  const std::uint64_t size = offset + pixel_bytes;
  if (size > UINT32_MAX) throw std::invalid_argument("bitmap too large for a BMP file");
  Put32(&file_header[2], static_cast<std::uint32_t>(size));
  Put32(&file_header[10], static_cast<std::uint32_t>(offset));

  write(file_header.data(), file_header.size());
  write(header.data(), header_size);
  write(masks.data(), mask_bytes);
  write(table.data(), table.size());
  write(bitmap.pixels.data(), bitmap.pixels.size());
}

}  // namespace bmp
