// The in-memory picture that the wallpaper step reads, converts and writes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bmp/bmp_layout.h"

namespace bmp {

// The largest pixel buffer a bitmap may have, shared by the BMP reader and the JPEG decoder:
// what a 32-bit process can still hold beside the rest of the run. The fuzz build sets a
// smaller one.
#ifdef SOLVANE_MAX_PIXEL_BYTES
inline constexpr std::uint64_t kMaxPixelBytes = SOLVANE_MAX_PIXEL_BYTES;
#else
inline constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{1} << 30;
#endif

enum class HeaderKind { kInfo, kCore };

struct RgbQuad {
  std::uint8_t blue = 0, green = 0, red = 0, reserved = 0;
  friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};

// Leaves new elements uninitialised, so that growing a pixel buffer touches no memory: the
// readers fill it row by row and zero what they leave, and its pages are only taken from the
// system as they are written.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  using std::allocator<T>::allocator;
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using PixelBuffer = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

struct Bitmap {
  bool empty = true;  // no pixels at all; every other field is then meaningless
  HeaderKind header_kind = HeaderKind::kInfo;
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative: top row first
  std::uint16_t bit_count = 0;
  std::uint32_t compression = kBiRgb;
  std::array<std::uint32_t, 3> masks{};  // red, green, blue; used with kBiBitfields
  std::vector<RgbQuad> colour_table;     // 0 to 256 entries
  std::int32_t x_pels_per_meter = 0;
  std::int32_t y_pels_per_meter = 0;
  std::uint32_t important_colours = 0;
  PixelBuffer pixels;  // Stride() * abs(height) bytes, rows as stored
  // For an RLE source: the file from the start of its info header to its end.
  std::optional<std::vector<std::uint8_t>> retained;
  // For an RLE source: the size of its info header and the number of colour-table entries the
  // file holds (as declared, before any cap), which place its pixel data inside the retained
  // bytes.
  std::uint32_t retained_header_size = 0;
  std::uint32_t retained_table_entries = 0;
};

// ((width * bit count + 31) div 32) * 4, in 64 bits so that no header can overflow it.
inline std::uint64_t Stride(std::int64_t width, unsigned bit_count) {
  return ((static_cast<std::uint64_t>(width < 0 ? -width : width) * bit_count + 31) / 32) * 4;
}

}  // namespace bmp
