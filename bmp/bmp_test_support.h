// Small BMP files built in tests, and in-memory files that record and refuse operations.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "platform/platform.h"

namespace bmp::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const PixelBuffer& pixels) { return Bytes(pixels.begin(), pixels.end()); }
inline PixelBuffer ToPixels(const Bytes& bytes) { return PixelBuffer(bytes.begin(), bytes.end()); }

inline void Append16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Append32(Bytes& b, std::uint32_t v) {
  Append16(b, v);
  Append16(b, v >> 16);
}
inline std::uint32_t At16(const Bytes& b, std::size_t offset) {
  return std::uint32_t{b.at(offset)} | std::uint32_t{b.at(offset + 1)} << 8;
}
inline std::uint32_t At32(const Bytes& b, std::size_t offset) {
  return At16(b, offset) | At16(b, offset + 2) << 16;
}

// n bytes that differ from their neighbours, so that moved or lost bytes show.
inline Bytes Pattern(std::size_t n, unsigned seed = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + seed * 7 + 1);
  return b;
}

// A colour table of n entries as stored: 4 bytes each (blue, green, red, fourth) or 3 for a
// core header.
inline Bytes Table(std::size_t n, std::size_t entry_size = 4, std::uint8_t fourth = 0) {
  Bytes b;
  for (std::size_t i = 0; i < n; ++i) {
    b.push_back(static_cast<std::uint8_t>(i));
    b.push_back(static_cast<std::uint8_t>(255 - i));
    b.push_back(static_cast<std::uint8_t>(i * 7));
    if (entry_size == 4) b.push_back(fourth);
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
struct Fixture {
  std::string type = "BM";
  std::optional<std::uint32_t> file_size;  // bfSize
  std::uint16_t reserved1 = 0, reserved2 = 0;
  std::optional<std::uint32_t> off_bits;  // default: right after the gap
  std::uint32_t header_size = 40;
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

  bool MasksAfterHeader() const { return header_size == 40 && compression == kBiBitfields; }

  Bytes Build() const {
    Bytes header;
    if (header_size == 12) {
      Append32(header, 12);
      Append16(header, static_cast<std::uint32_t>(width));
      Append16(header, static_cast<std::uint32_t>(height));
      Append16(header, planes);
      Append16(header, bit_count);
    } else {
      Append32(header, header_size);
      Append32(header, static_cast<std::uint32_t>(width));
      Append32(header, static_cast<std::uint32_t>(height));
      Append16(header, planes);
      Append16(header, bit_count);
      Append32(header, compression);
      Append32(header, size_image.value_or(static_cast<std::uint32_t>(pixels.size())));
      Append32(header, static_cast<std::uint32_t>(x_pels));
      Append32(header, static_cast<std::uint32_t>(y_pels));
      Append32(header, colours_used);
      Append32(header, important);
      for (std::uint32_t m : masks) Append32(header, m);
      Append32(header, 0xFF000000);  // alpha mask, where the header has one
      Append32(header, 0x73524742);  // colour space "sRGB", where the header has one
      header.resize(std::clamp<std::size_t>(header_size, 4, 1024), 0);
    }
    Bytes body = header;
    if (MasksAfterHeader()) {
      for (std::uint32_t m : masks) Append32(body, m);
    }
    body = Concat(Concat(body, table), gap);
    const auto offset = static_cast<std::uint32_t>(14 + body.size());
    body = Concat(Concat(body, pixels), trailer);

    Bytes file;
    file.push_back(static_cast<std::uint8_t>(type.at(0)));
    file.push_back(static_cast<std::uint8_t>(type.at(1)));
    Append32(file, file_size.value_or(static_cast<std::uint32_t>(14 + body.size())));
    Append16(file, reserved1);
    Append16(file, reserved2);
    Append32(file, off_bits.value_or(offset));
    file = Concat(file, body);
    if (cut) file.resize(std::min(*cut, file.size()));
    return file;
  }
};

// A file in memory that can claim another size than it has, deliver fewer bytes than it holds,
// and records every read.
class MemorySource : public platform::ReadableFile {
 public:
  explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}
  MemorySource(Bytes bytes, std::uint64_t claimed_size, std::size_t deliver_at_most)
      : bytes_(std::move(bytes)), size_(claimed_size), limit_(deliver_at_most) {}

  std::uint64_t Size() override { return size_; }
  std::size_t Read(void* buffer, std::size_t n) override {
    reads.push_back({buffer, n});
    std::size_t give = std::min({n, bytes_.size() - position_, limit_ - position_});
    if (give > 0) std::memcpy(buffer, bytes_.data() + position_, give);
    position_ += give;
    return give;
  }

  struct Call {
    const void* buffer;
    std::size_t n;
  };
  std::vector<Call> reads;

 private:
  Bytes bytes_;
  std::uint64_t size_;
  std::size_t limit_ = std::numeric_limits<std::size_t>::max();
  std::size_t position_ = 0;
};

// An output file in memory that records every write; the write numbered fail_at (from 0)
// stores only half of its bytes.
class MemorySink : public platform::WritableFile {
 public:
  explicit MemorySink(int fail_at = -1) : fail_at_(fail_at) {}
  std::size_t Write(const void* data, std::size_t n) override {
    writes.push_back({data, n});
    std::size_t stored = static_cast<int>(writes.size()) - 1 == fail_at_ ? n / 2 : n;
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + stored);
    return stored;
  }
  bool Commit() override { return true; }

  struct Call {
    const void* data;
    std::size_t n;
  };
  std::vector<Call> writes;
  Bytes bytes;

 private:
  int fail_at_;
};

inline Bytes Written(const TBitmap& bitmap) {
  MemorySink sink;
  WriteBmp(bitmap, sink);
  return sink.bytes;
}

}  // namespace bmp::testing
