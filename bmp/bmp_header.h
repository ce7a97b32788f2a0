// The file header and the info header of a BMP file, read from the file's first bytes: the one
// reading of them that the BMP reader and the bare X root's partial reader share. Bytes in,
// fields out; header only, so that the desktop module compiles it in without a library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "bmp/bitmap.h"
#include "bmp/bmp_layout.h"
#include "formats/little_endian.h"

namespace bmp {

// Header sizes whose fields sit where the 40-byte header has them: the 12-byte core header,
// the 40-byte header and its later extensions (52, 56, 108 and 124 bytes), and the OS/2 2.x
// headers (16 bytes, the fields after biBitCount left out and so 0; and 64 bytes).
inline bool KnownHeaderSize(std::uint32_t size) {
  switch (size) {
    case kCoreHeaderSize:
    case kShortOs2HeaderSize:
    case kInfoHeaderSize:
    case kMaskHeaderSize:
    case kAlphaMaskHeaderSize:
    case kOs2HeaderSize:
    case kV4HeaderSize:
    case kV5HeaderSize:
      return true;
    default:
      return false;
  }
}

// The 40-byte header of Windows and its extensions, whose first 40 bytes all read alike.
inline bool IsWindowsInfoHeader(std::uint32_t size) {
  return size == kInfoHeaderSize || size == kMaskHeaderSize || size == kAlphaMaskHeaderSize ||
         size == kV4HeaderSize || size == kV5HeaderSize;
}

// What the two headers say. Fields a short form of the info header lacks are 0.
struct BmpHeader {
  std::uint32_t pixel_offset = 0;  // bfOffBits: where the file header places the pixel data
  std::uint32_t header_size = 0;   // the info header's own size, KnownHeaderSize
  HeaderKind kind = HeaderKind::kInfo;
  std::int32_t width = 0;   // a core header's 16-bit sizes are never negative
  std::int32_t height = 0;  // negative: top row first
  std::uint16_t bit_count = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t size_image = 0;
  std::int32_t x_pels_per_meter = 0;
  std::int32_t y_pels_per_meter = 0;
  std::uint32_t colours_used = 0;
  std::uint32_t important_colours = 0;

  // A width of at least 1 and some rows: what both readers ask before any pixel.
  bool HasPixels() const { return width >= 1 && height != 0; }
  std::uint64_t Rows() const { return static_cast<std::uint64_t>(std::abs(std::int64_t{height})); }
};

enum class HeaderStatus {
  kRead,      // header holds the fields
  kCutShort,  // the bytes end before the part that the next check needs
  kNotBmp,    // no "BM", an info header size of no known form, or planes other than 1
};

struct HeaderRead {
  HeaderStatus status = HeaderStatus::kCutShort;
  // The fields read so far: pixel_offset and header_size as soon as the size is there.
  BmpHeader header;
};

// The file header and the info header from the first bytes of a file, as far as they go. The
// parts are checked in the order a file gives them, each once its bytes are all there: "BM" in
// the 14 bytes of the file header; the info header's size in the 4 after them; its fields in
// the first 40 bytes of it (all of a shorter one), planes 1. A reader that reads the file part
// by part learns of a file that is no BMP as soon as it has the part that shows it.
inline HeaderRead ReadBmpHeader(std::span<const std::uint8_t> bytes) {
  using formats::LoadLe16;
  using formats::LoadLe32;
  using formats::LoadLe32Signed;
  HeaderRead read;
  if (bytes.size() < kFileHeaderSize) return read;
  const std::uint8_t* f = bytes.data();
  if (f[file_header::kType] != kFileType[0] || f[file_header::kType + 1] != kFileType[1]) {
    read.status = HeaderStatus::kNotBmp;
    return read;
  }
  if (bytes.size() < kFileHeaderSize + sizeof(std::uint32_t)) return read;
  const std::uint8_t* h = f + kFileHeaderSize;
  BmpHeader& header = read.header;
  header.pixel_offset = LoadLe32(f + file_header::kPixelOffset);
  header.header_size = LoadLe32(h + info_header::kSize);
  if (!KnownHeaderSize(header.header_size)) {
    read.status = HeaderStatus::kNotBmp;
    return read;
  }
  const std::size_t fields =
      header.header_size < kInfoHeaderSize ? header.header_size : kInfoHeaderSize;
  if (bytes.size() < kFileHeaderSize + fields) return read;
  // The fields a short header lacks, read from zeros.
  std::uint8_t info[kInfoHeaderSize] = {};
  for (std::size_t i = 0; i < fields; ++i) info[i] = h[i];
  std::uint16_t planes = 0;
  if (header.header_size == kCoreHeaderSize) {
    header.kind = HeaderKind::kCore;
    header.width = LoadLe16(info + core_header::kWidth);
    header.height = LoadLe16(info + core_header::kHeight);
    planes = LoadLe16(info + core_header::kPlanes);
    header.bit_count = LoadLe16(info + core_header::kBitCount);
  } else {
    header.kind = HeaderKind::kInfo;
    header.width = LoadLe32Signed(info + info_header::kWidth);
    header.height = LoadLe32Signed(info + info_header::kHeight);
    planes = LoadLe16(info + info_header::kPlanes);
    header.bit_count = LoadLe16(info + info_header::kBitCount);
    header.compression = LoadLe32(info + info_header::kCompression);
    header.size_image = LoadLe32(info + info_header::kSizeImage);
    header.x_pels_per_meter = LoadLe32Signed(info + info_header::kXPelsPerMeter);
    header.y_pels_per_meter = LoadLe32Signed(info + info_header::kYPelsPerMeter);
    header.colours_used = LoadLe32(info + info_header::kColoursUsed);
    header.important_colours = LoadLe32(info + info_header::kImportantColours);
  }
  read.status = planes == 1 ? HeaderStatus::kRead : HeaderStatus::kNotBmp;
  return read;
}

}  // namespace bmp
