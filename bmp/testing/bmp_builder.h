// BMP files built byte by byte for tests, and the fields of a written one read back: the one
// place where tests lay out file and info headers. Header only, so that any test can use it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bmp/bitmap.h"
#include "bmp/bmp_layout.h"
#include "formats/little_endian.h"

namespace bmp::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const PixelBuffer& pixels) { return Bytes(pixels.begin(), pixels.end()); }
inline PixelBuffer ToPixels(const Bytes& bytes) { return PixelBuffer(bytes.begin(), bytes.end()); }
inline std::string ToString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
inline Bytes FromString(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The little-endian value at offset; throws std::out_of_range past the end.
inline std::uint32_t At16(const Bytes& b, std::size_t offset) {
  if (offset + 2 > b.size()) throw std::out_of_range("At16 past the end");
  return formats::LoadLe16(b.data() + offset);
}
inline std::uint32_t At32(const Bytes& b, std::size_t offset) {
  if (offset + 4 > b.size()) throw std::out_of_range("At32 past the end");
  return formats::LoadLe32(b.data() + offset);
}
// The same for a file held as text.
inline std::uint32_t U32(const std::string& b, std::size_t at) {
  if (at + 4 > b.size()) throw std::out_of_range("U32 past the end");
  return formats::LoadLe32(reinterpret_cast<const std::uint8_t*>(b.data()) + at);
}

// n bytes that differ from their neighbours, so that moved or lost bytes show.
inline Bytes Pattern(std::size_t n, unsigned seed = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + seed * 7 + 1);
  return b;
}

// A colour table of n entries as stored: 4 bytes each (blue, green, red, fourth) or 3 for a
// core header.
inline Bytes Table(std::size_t n, std::size_t entry_size = kInfoEntrySize,
                   std::uint8_t fourth = 0) {
  Bytes b;
  for (std::size_t i = 0; i < n; ++i) {
    b.push_back(static_cast<std::uint8_t>(i));
    b.push_back(static_cast<std::uint8_t>(255 - i));
    b.push_back(static_cast<std::uint8_t>(i * 7));
    if (entry_size == kInfoEntrySize) b.push_back(fourth);
  }
  return b;
}

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Bytes Prefix(const Bytes& b, std::size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())));
}
// b cut or padded with zeros to n bytes.
inline Bytes Sized(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

// The parts of a BMP file, laid out in order. Unset lengths and offsets are those of a
// consistent file.
struct BmpFile {
  std::string type = "BM";
  std::optional<std::uint32_t> file_size;  // bfSize
  std::uint16_t reserved1 = 0, reserved2 = 0;
  std::optional<std::uint32_t> off_bits;  // default: right after the gap
  std::uint32_t header_size = kInfoHeaderSize;
  std::int32_t width = 3;
  std::int32_t height = 2;
  std::uint16_t planes = 1;
  std::uint16_t bit_count = 24;
  std::uint32_t compression = kBiRgb;
  std::optional<std::uint32_t> size_image;  // default: the length of pixels
  std::int32_t x_pels = 2835, y_pels = 3780;
  std::uint32_t colours_used = 0, important = 0;
  std::array<std::uint32_t, 3> masks{0xF800, 0x07E0, 0x001F};
  Bytes table;   // as stored
  Bytes gap;     // between the table and the pixel data
  Bytes pixels;  // as stored
  Bytes trailer;
  std::optional<std::size_t> cut;  // the file ends after this many bytes

  bool MasksAfterHeader() const {
    return header_size == kInfoHeaderSize && compression == kBiBitfields;
  }

  Bytes Build() const {
    using formats::AppendLe16;
    using formats::AppendLe32;
    Bytes header;
    if (header_size == kCoreHeaderSize) {
      AppendLe32(header, kCoreHeaderSize);
      AppendLe16(header, static_cast<std::uint16_t>(width));
      AppendLe16(header, static_cast<std::uint16_t>(height));
      AppendLe16(header, planes);
      AppendLe16(header, bit_count);
    } else {
      AppendLe32(header, header_size);
      AppendLe32(header, static_cast<std::uint32_t>(width));
      AppendLe32(header, static_cast<std::uint32_t>(height));
      AppendLe16(header, planes);
      AppendLe16(header, bit_count);
      AppendLe32(header, compression);
      AppendLe32(header, size_image.value_or(static_cast<std::uint32_t>(pixels.size())));
      AppendLe32(header, static_cast<std::uint32_t>(x_pels));
      AppendLe32(header, static_cast<std::uint32_t>(y_pels));
      AppendLe32(header, colours_used);
      AppendLe32(header, important);
      for (std::uint32_t m : masks) AppendLe32(header, m);
      AppendLe32(header, 0xFF000000);  // alpha mask, where the header has one
      AppendLe32(header, 0x73524742);  // colour space "sRGB", where the header has one
      // Cut to the declared size or padded with zeros; absurd sizes stay small.
      header.resize(std::clamp<std::size_t>(header_size, 4, 1024), 0);
    }
    Bytes body = header;
    if (MasksAfterHeader()) {
      for (std::uint32_t m : masks) AppendLe32(body, m);
    }
    body = Concat(Concat(body, table), gap);
    const auto offset = static_cast<std::uint32_t>(kFileHeaderSize + body.size());
    body = Concat(Concat(body, pixels), trailer);

    Bytes file;
    file.push_back(static_cast<std::uint8_t>(type.at(0)));
    file.push_back(static_cast<std::uint8_t>(type.at(1)));
    AppendLe32(file, file_size.value_or(static_cast<std::uint32_t>(kFileHeaderSize + body.size())));
    AppendLe16(file, reserved1);
    AppendLe16(file, reserved2);
    AppendLe32(file, off_bits.value_or(offset));
    file = Concat(file, body);
    if (cut) file.resize(std::min(*cut, file.size()));
    return file;
  }
  std::string BuildString() const { return ToString(Build()); }
};

// 0xRRGGBB of the pixel at x, y (y = 0 is the top row).
using Colour = std::function<std::uint32_t(int x, int y)>;

// The rows of a 24-bit bottom-up picture as stored, each padded with zeros to its stride.
inline Bytes Rows24(int width, int height, const Colour& colour) {
  const auto stride = static_cast<std::size_t>(Stride(width, 24));
  Bytes rows;
  for (int y = height - 1; y >= 0; --y) {
    const std::size_t start = rows.size();
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, y);
      rows.push_back(static_cast<std::uint8_t>(c));
      rows.push_back(static_cast<std::uint8_t>(c >> 8));
      rows.push_back(static_cast<std::uint8_t>(c >> 16));
    }
    rows.resize(start + stride, 0);
  }
  return rows;
}

// A 24-bit, bottom-up, uncompressed BMP file with a 40-byte info header and 2835 pixels per
// metre both ways.
inline std::string Bmp24(int width, int height, const Colour& colour) {
  BmpFile file;
  file.width = width;
  file.height = height;
  file.x_pels = file.y_pels = 2835;
  file.pixels = Rows24(width, height, colour);
  return file.BuildString();
}

// The fields of a BMP file with a 40-byte info header.
struct BmpParts {
  std::uint32_t file_size = 0;     // bfSize
  std::uint32_t pixel_offset = 0;  // bfOffBits
  int width = 0, height = 0, bits = 0;
  std::uint32_t compression = 0, size_image = 0, colours_used = 0;
  std::vector<RgbQuad> table;        // fourth byte as stored
  std::vector<std::uint8_t> pixels;  // stride * height bytes from bfOffBits
};

// Reads the fields back; throws std::runtime_error when the file has no 40-byte info header
// or its pixels are cut short.
inline BmpParts ParseBmp(const std::string& b) {
  constexpr std::size_t kHeaders = kFileHeaderSize + kInfoHeaderSize;
  if (b.size() < kHeaders || b.substr(0, 2) != "BM" ||
      U32(b, kFileHeaderSize + info_header::kSize) != kInfoHeaderSize) {
    throw std::runtime_error("not a BMP with an info header");
  }
  auto info = [&b](std::size_t field) { return U32(b, kFileHeaderSize + field); };
  BmpParts p;
  p.file_size = U32(b, file_header::kFileSize);
  p.pixel_offset = U32(b, file_header::kPixelOffset);
  p.width = static_cast<int>(info(info_header::kWidth));
  p.height = static_cast<int>(info(info_header::kHeight));
  p.bits = static_cast<std::uint8_t>(b[kFileHeaderSize + info_header::kBitCount]);
  p.compression = info(info_header::kCompression);
  p.size_image = info(info_header::kSizeImage);
  p.colours_used = info(info_header::kColoursUsed);
  std::uint32_t entries = p.colours_used;
  if (entries == 0 && p.bits <= 8) entries = 1u << p.bits;
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t at = kHeaders + kInfoEntrySize * i;
    p.table.push_back({static_cast<std::uint8_t>(b.at(at)), static_cast<std::uint8_t>(b.at(at + 1)),
                       static_cast<std::uint8_t>(b.at(at + 2)),
                       static_cast<std::uint8_t>(b.at(at + 3))});
  }
  const auto n =
      static_cast<std::size_t>(Stride(p.width, static_cast<unsigned>(p.bits)) * p.height);
  if (b.size() < p.pixel_offset + n) throw std::runtime_error("BMP pixels cut short");
  p.pixels.assign(b.begin() + p.pixel_offset,
                  b.begin() + static_cast<std::ptrdiff_t>(p.pixel_offset + n));
  return p;
}

// The pixels of row y (bottom row first) without its alignment bytes.
inline std::vector<std::uint8_t> Row(const BmpParts& bmp, int y) {
  const auto stride = static_cast<std::size_t>(Stride(bmp.width, static_cast<unsigned>(bmp.bits)));
  const std::size_t used = static_cast<std::size_t>(bmp.width) * bmp.bits / 8;
  auto begin = bmp.pixels.begin() + static_cast<std::ptrdiff_t>(y * stride);
  return {begin, begin + static_cast<std::ptrdiff_t>(used)};
}

}  // namespace bmp::testing
