#include "bmp/bmp.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

#include "bmp/bmp_header.h"
#include "bmp/bmp_layout.h"
#include "bmp/row_writer.h"
#include "formats/little_endian.h"

namespace bmp {

namespace {

using formats::LoadLe32;
using formats::StoreLe16;
using formats::StoreLe32;

// The first field of every info header: its own size.
constexpr std::size_t kHeaderSizeField = sizeof(std::uint32_t);

// Of the known header sizes, the ones that hold the three masks themselves, right after the
// first 40 bytes.
bool HeaderHoldsMasks(std::uint32_t size) {
  return IsWindowsInfoHeader(size) && size != kInfoHeaderSize;
}

bool KnownBitCount(unsigned bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The file, read front to back, with a count of the bytes it still holds.
class Source {
 public:
  explicit Source(base::ReadableFile& file) : file_(file), left_(file.Size()) {}

  std::uint64_t Left() const { return left_; }

  // Exactly n bytes of a header or table: a file that ends inside them fails.
  void Read(void* buffer, std::size_t n) {
    if (n == 0) return;
    if (n > left_ || file_.Read(buffer, n) != n) throw base::ReadError();
    left_ -= n;
  }

  void Skip(std::uint64_t n) {
    if (n > left_) throw base::ReadError();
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
  base::ReadableFile& file_;
  std::uint64_t left_;
};

// The headers as read: the file header and the info header, zero beyond the info header's end,
// and their fields.
struct Header {
  std::array<std::uint8_t, kFileHeaderSize + kLargestHeaderSize> bytes{};
  BmpHeader fields;

  // The info header's bytes, as the file has them.
  const std::uint8_t* info() const { return bytes.data() + kFileHeaderSize; }
  std::uint32_t size() const { return fields.header_size; }
};

// How the colour table is stored and how much of it the bitmap keeps.
struct TableLayout {
  std::uint64_t entry_size = kInfoEntrySize;
  std::uint64_t entries = 0;  // as the file holds them
  std::size_t kept = 0;
};

// The file header, the info header's size and then the rest of the info header, each read
// whole and then checked, so that a file that is no BMP fails at the first part that shows it.
Header ReadHeaders(Source& in, Bitmap& bitmap) {
  Header header;
  std::uint8_t* b = header.bytes.data();
  const auto check = [&](std::size_t read) {
    const HeaderRead result = ReadBmpHeader(std::span<const std::uint8_t>(b, read));
    if (result.status == HeaderStatus::kNotBmp) throw InvalidBitmap();
    header.fields = result.header;
  };
  in.Read(b, kFileHeaderSize);
  check(kFileHeaderSize);
  in.Read(b + kFileHeaderSize, kHeaderSizeField);
  check(kFileHeaderSize + kHeaderSizeField);
  in.Read(b + kFileHeaderSize + kHeaderSizeField, header.size() - kHeaderSizeField);
  check(kFileHeaderSize + header.size());

  const BmpHeader& h = header.fields;
  bitmap.header_kind = h.kind;
  bitmap.width = h.width;
  bitmap.height = h.height;
  bitmap.bit_count = h.bit_count;
  bitmap.compression = h.compression;
  bitmap.x_pels_per_meter = h.x_pels_per_meter;
  bitmap.y_pels_per_meter = h.y_pels_per_meter;
  bitmap.important_colours = h.important_colours;
  return header;
}

// Refuses, before anything is allocated, a header from which no sound pixel buffer can be
// made. Returns stride * abs(height).
std::uint64_t CheckBitmap(const BmpHeader& b) {
  if (!KnownBitCount(b.bit_count)) throw InvalidBitmap();
  switch (b.compression) {
    case kBiRgb:
      break;
    case kBiRle8:
    case kBiRle4:
      // Run-length data go with one pixel size each and are always stored bottom row first.
      if (b.bit_count != (b.compression == kBiRle8 ? 8 : 4) || b.height < 0) {
        throw InvalidBitmap();
      }
      break;
    case kBiBitfields:
      // In the OS/2 headers the same value means Huffman coding, which is not supported.
      if ((b.bit_count != 16 && b.bit_count != 32) || b.header_size == kShortOs2HeaderSize ||
          b.header_size == kOs2HeaderSize) {
        throw InvalidBitmap();
      }
      break;
    default:
      throw InvalidBitmap();
  }
  if (!b.HasPixels()) throw InvalidBitmap();
  const std::uint64_t stride = Stride(b.width, b.bit_count);
  const std::uint64_t rows = b.Rows();
  // Both factors are checked on their own first, so that the product cannot overflow.
  if (stride > kMaxPixelBytes || rows > kMaxPixelBytes / stride) throw InvalidBitmap();
  return stride * rows;
}

// The masks of bit fields: inside the longer headers, or right after the 40-byte one.
void ReadMasks(Source& in, const Header& header, Bitmap& bitmap) {
  if (bitmap.compression != kBiBitfields) return;
  const std::uint8_t* masks = header.info() + info_header::kMasks;
  std::array<std::uint8_t, kMaskBytes> after_header;
  if (!HeaderHoldsMasks(header.size())) {
    in.Read(after_header.data(), after_header.size());
    masks = after_header.data();
  }
  for (std::size_t i = 0; i < kMaskCount; ++i) bitmap.masks[i] = LoadLe32(masks + kMaskSize * i);
}

TableLayout LayOutTable(const Bitmap& bitmap, const Header& header) {
  const bool core = bitmap.header_kind == HeaderKind::kCore;
  const bool indexed = bitmap.bit_count <= kMaxIndexedBits;
  const std::uint64_t palette_limit = indexed ? 1u << bitmap.bit_count : 0;
  TableLayout table;
  table.entry_size = core ? kCoreEntrySize : kInfoEntrySize;
  table.entries =
      !core && header.fields.colours_used != 0 ? header.fields.colours_used : palette_limit;
  // Entries beyond what the pixels can index (or beyond 256 for an optional table) are
  // skipped, so that the pixel data still begin after all the entries the file holds.
  table.kept = static_cast<std::size_t>(
      std::min<std::uint64_t>(table.entries, indexed ? palette_limit : kMaxTableEntries));
  return table;
}

RgbQuad Entry(const std::uint8_t* p, bool core) {
  return RgbQuad{p[table_entry::kBlue], p[table_entry::kGreen], p[table_entry::kRed],
                 core ? std::uint8_t{0} : p[table_entry::kReserved]};
}

// Run-length data are never decoded: the whole rest of the file is kept, and the table is
// taken from the kept bytes.
void ReadRetained(Source& in, const Header& header, const TableLayout& table, Bitmap& bitmap) {
  const std::uint32_t size = header.size();
  const std::uint64_t length = size + in.Left();
  if (length > kMaxPixelBytes) throw InvalidBitmap();
  std::vector<std::uint8_t> retained(static_cast<std::size_t>(length));
  std::memcpy(retained.data(), header.info(), size);
  retained.resize(size + in.ReadAvailable(retained.data() + size, retained.size() - size));
  if (table.entries * table.entry_size > retained.size() - size) {
    throw base::ReadError();
  }
  const std::uint8_t* entries = retained.data() + size;
  for (std::size_t i = 0; i < table.kept; ++i) {
    bitmap.colour_table[i] = Entry(entries + i * kInfoEntrySize, false);
  }
  bitmap.retained = std::move(retained);
  bitmap.retained_header_size = size;
  bitmap.retained_table_entries = static_cast<std::uint32_t>(table.entries);
}

void ReadTable(Source& in, const TableLayout& table, Bitmap& bitmap) {
  if (table.entries * table.entry_size > in.Left()) throw base::ReadError();
  const bool core = table.entry_size == kCoreEntrySize;
  std::array<std::uint8_t, kMaxTableEntries * kInfoEntrySize> entries;
  in.Read(entries.data(), static_cast<std::size_t>(table.kept * table.entry_size));
  for (std::size_t i = 0; i < table.kept; ++i) {
    bitmap.colour_table[i] = Entry(entries.data() + i * table.entry_size, core);
  }
  in.Skip((table.entries - table.kept) * table.entry_size);
}

// The pixel data begin right after the table, wherever the file header says they are. Rows
// the file lacks are 0.
void ReadPixels(Source& in, const Header& header, std::uint64_t pixel_bytes, Bitmap& bitmap) {
  const std::uint64_t declared =
      header.fields.size_image != 0 ? header.fields.size_image : pixel_bytes;
  const auto count = static_cast<std::size_t>(std::min({in.Left(), declared, pixel_bytes}));
  bitmap.pixels.resize(static_cast<std::size_t>(pixel_bytes));
  const std::size_t got = in.ReadAvailable(bitmap.pixels.data(), count);
  std::fill(bitmap.pixels.begin() + static_cast<std::ptrdiff_t>(got), bitmap.pixels.end(),
            std::uint8_t{0});
}

}  // namespace

Bitmap ReadBmp(base::ReadableFile& file) {
  Source in(file);
  Bitmap bitmap;
  if (in.Left() == 0) return bitmap;

  const Header header = ReadHeaders(in, bitmap);
  bitmap.empty = false;
  const std::uint64_t pixel_bytes = CheckBitmap(header.fields);
  ReadMasks(in, header, bitmap);

  const TableLayout table = LayOutTable(bitmap, header);
  bitmap.colour_table.resize(table.kept);
  if (bitmap.compression == kBiRle8 || bitmap.compression == kBiRle4) {
    ReadRetained(in, header, table, bitmap);
    return bitmap;
  }
  ReadTable(in, table, bitmap);
  ReadPixels(in, header, pixel_bytes, bitmap);
  return bitmap;
}

namespace {

// The output file, every write stored whole or raising WriteError.
class Sink {
 public:
  explicit Sink(base::WritableFile& out) : out_(out) {}
  void Write(const void* data, std::size_t n) {
    if (n == 0) return;
    const base::Status status = out_.Write(data, n);
    if (!status.ok()) throw base::WriteError(status.reason());
  }

 private:
  base::WritableFile& out_;
};

using FileHeader = std::array<std::uint8_t, kFileHeaderSize>;

FileHeader MakeFileHeader(std::uint64_t size, std::uint64_t pixel_offset) {
  if (size > UINT32_MAX || pixel_offset > UINT32_MAX) {
    throw std::invalid_argument("bitmap too large for a BMP file");
  }
  FileHeader fields{};
  std::copy(kFileType.begin(), kFileType.end(), &fields[file_header::kType]);
  StoreLe32(&fields[file_header::kFileSize], static_cast<std::uint32_t>(size));
  StoreLe32(&fields[file_header::kPixelOffset], static_cast<std::uint32_t>(pixel_offset));
  return fields;
}

// A run-length bitmap goes out as it came in, behind a new file header.
void WriteRetained(const Bitmap& bitmap, Sink& out) {
  const std::vector<std::uint8_t>& retained = *bitmap.retained;
  const std::uint64_t size = kFileHeaderSize + retained.size();
  const std::uint64_t offset = kFileHeaderSize + std::uint64_t{bitmap.retained_header_size} +
                               kInfoEntrySize * std::uint64_t{bitmap.retained_table_entries};
  const FileHeader file_header = MakeFileHeader(size, offset);
  out.Write(file_header.data(), file_header.size());
  out.Write(retained.data(), retained.size());
}

// What goes between the file header and the pixel data.
struct InfoParts {
  std::array<std::uint8_t, kInfoHeaderSize> header{};
  std::size_t header_size = kInfoHeaderSize;
  std::array<std::uint8_t, kMaskBytes> masks{};
  std::size_t mask_bytes = 0;
  std::vector<std::uint8_t> table;

  std::uint64_t Size() const { return header_size + mask_bytes + table.size(); }
};

// A core header and always the full table of triples; entries the bitmap lacks are black.
InfoParts CoreParts(const Bitmap& bitmap) {
  InfoParts parts;
  std::uint8_t* h = parts.header.data();
  parts.header_size = kCoreHeaderSize;
  StoreLe32(h + core_header::kSize, kCoreHeaderSize);
  StoreLe16(h + core_header::kWidth, static_cast<std::uint16_t>(bitmap.width));
  StoreLe16(h + core_header::kHeight, static_cast<std::uint16_t>(bitmap.height));
  StoreLe16(h + core_header::kPlanes, 1);
  StoreLe16(h + core_header::kBitCount, bitmap.bit_count);
  if (bitmap.bit_count <= kMaxIndexedBits) {
    parts.table.resize(kCoreEntrySize << bitmap.bit_count);
    const std::size_t n = std::min(bitmap.colour_table.size(), parts.table.size() / kCoreEntrySize);
    for (std::size_t i = 0; i < n; ++i) {
      const RgbQuad& q = bitmap.colour_table[i];
      std::uint8_t* entry = parts.table.data() + kCoreEntrySize * i;
      entry[table_entry::kBlue] = q.blue;
      entry[table_entry::kGreen] = q.green;
      entry[table_entry::kRed] = q.red;
    }
  }
  return parts;
}

// A 40-byte info header, the masks of bit fields, and the table as the bitmap has it.
InfoParts InfoHeaderParts(const Bitmap& bitmap, std::uint64_t pixel_bytes) {
  InfoParts parts;
  std::uint8_t* h = parts.header.data();
  StoreLe32(h + info_header::kSize, kInfoHeaderSize);
  StoreLe32(h + info_header::kWidth, static_cast<std::uint32_t>(bitmap.width));
  StoreLe32(h + info_header::kHeight, static_cast<std::uint32_t>(bitmap.height));
  StoreLe16(h + info_header::kPlanes, 1);
  StoreLe16(h + info_header::kBitCount, bitmap.bit_count);
  StoreLe32(h + info_header::kCompression, bitmap.compression);
  StoreLe32(h + info_header::kSizeImage, static_cast<std::uint32_t>(pixel_bytes));
  StoreLe32(h + info_header::kXPelsPerMeter, static_cast<std::uint32_t>(bitmap.x_pels_per_meter));
  StoreLe32(h + info_header::kYPelsPerMeter, static_cast<std::uint32_t>(bitmap.y_pels_per_meter));
  StoreLe32(h + info_header::kColoursUsed, static_cast<std::uint32_t>(bitmap.colour_table.size()));
  StoreLe32(h + info_header::kImportantColours, bitmap.important_colours);
  if (bitmap.compression == kBiBitfields && bitmap.bit_count > kMaxIndexedBits) {
    parts.mask_bytes = kMaskBytes;
    for (std::size_t i = 0; i < kMaskCount; ++i)
      StoreLe32(&parts.masks[kMaskSize * i], bitmap.masks[i]);
  }
  parts.table.resize(bitmap.colour_table.size() * kInfoEntrySize);
  for (std::size_t i = 0; i < bitmap.colour_table.size(); ++i) {
    const RgbQuad& q = bitmap.colour_table[i];
    std::uint8_t* entry = parts.table.data() + kInfoEntrySize * i;
    entry[table_entry::kBlue] = q.blue;
    entry[table_entry::kGreen] = q.green;
    entry[table_entry::kRed] = q.red;
    entry[table_entry::kReserved] = q.reserved;
  }
  return parts;
}

// The bitmap a row writer's headers describe; its pixels are never held.
Bitmap ShapeOf(const RowFormat& format) {
  Bitmap shape;
  shape.empty = false;
  shape.header_kind = HeaderKind::kInfo;
  shape.width = static_cast<std::int32_t>(format.width);
  shape.height = static_cast<std::int32_t>(format.height);
  shape.bit_count = format.bit_count;
  shape.compression = kBiRgb;
  shape.colour_table = format.colour_table;
  return shape;
}

std::uint64_t PixelBytes(const RowFormat& format) {
  return Stride(format.width, format.bit_count) * format.height;
}

}  // namespace

void WriteBmp(const Bitmap& bitmap, base::WritableFile& file) {
  if (bitmap.empty) return;
  Sink out(file);
  if (bitmap.retained) {
    WriteRetained(bitmap, out);
    return;
  }

  const std::uint64_t pixel_bytes =
      Stride(bitmap.width, bitmap.bit_count) *
      static_cast<std::uint64_t>(std::abs(std::int64_t{bitmap.height}));
  if (bitmap.pixels.size() != pixel_bytes) {
    throw std::invalid_argument("bitmap pixel buffer does not match its size");
  }
  const InfoParts parts = bitmap.header_kind == HeaderKind::kCore
                              ? CoreParts(bitmap)
                              : InfoHeaderParts(bitmap, pixel_bytes);
  const std::uint64_t offset = kFileHeaderSize + parts.Size();
  const FileHeader file_header = MakeFileHeader(offset + pixel_bytes, offset);

  out.Write(file_header.data(), file_header.size());
  out.Write(parts.header.data(), parts.header_size);
  out.Write(parts.masks.data(), parts.mask_bytes);
  out.Write(parts.table.data(), parts.table.size());
  out.Write(bitmap.pixels.data(), bitmap.pixels.size());
}

RowWriter::RowWriter(base::WritableFile& out, const RowFormat& format)
    : out_(out), height_(format.height), stride_(Stride(format.width, format.bit_count)) {
  const std::uint64_t pixel_bytes = PixelBytes(format);
  const InfoParts parts = InfoHeaderParts(ShapeOf(format), pixel_bytes);
  pixel_offset_ = kFileHeaderSize + parts.Size();
  const FileHeader file_header = MakeFileHeader(pixel_offset_ + pixel_bytes, pixel_offset_);

  const std::uint64_t rows =
      std::max<std::uint64_t>(1, kBatchBytes / std::max<std::uint64_t>(stride_, 1));
  capacity_ = static_cast<std::size_t>(
      std::max<std::uint64_t>(1, std::min<std::uint64_t>({rows, kMaxBatchRows, height_})));
  const std::uint64_t batch_bytes = capacity_ * stride_;
  if (batch_bytes > kMaxPixelBytes) throw base::OutOfResources();
  // Zeroed once: decoders write only the pixels of each row, so its alignment bytes stay 0.
  batch_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(batch_bytes)]());
  if (!batch_) throw base::OutOfResources();

  std::vector<std::uint8_t> headers(file_header.begin(), file_header.end());
  headers.insert(headers.end(), parts.header.begin(), parts.header.begin() + parts.header_size);
  headers.insert(headers.end(), parts.masks.begin(), parts.masks.begin() + parts.mask_bytes);
  headers.insert(headers.end(), parts.table.begin(), parts.table.end());
  if (base::Status sized = out_.SetSize(pixel_offset_ + pixel_bytes); !sized.ok()) {
    throw base::WriteError(sized.reason());
  }
  if (base::Status written = out_.WriteAt(0, headers.data(), headers.size()); !written.ok()) {
    throw base::WriteError(written.reason());
  }
}

std::size_t RowWriter::batch_rows() const {
  return std::min<std::size_t>(capacity_, height_ - next_row_);
}

void RowWriter::Put(std::size_t n) {
  if (n == 0) return;
  if (n > batch_rows()) throw std::invalid_argument("more rows than the batch holds");
  const std::uint64_t offset = pixel_offset_ + (height_ - next_row_ - n) * stride_;
  const std::uint8_t* first = batch_.get() + (capacity_ - n) * stride_;
  const base::Status written =
      out_.WriteAt(offset, first, static_cast<std::size_t>(n * stride_));
  if (!written.ok()) throw base::WriteError(written.reason());
  next_row_ += static_cast<std::uint32_t>(n);
}

}  // namespace bmp
