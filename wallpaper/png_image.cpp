#include "wallpaper/png_image.h"

#include <spng.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

namespace wallpaper {

namespace {

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

[[noreturn]] SOLVANE_THROW_SITE void Refuse(int code) {
  throw DecoderError(messages::kPngError, code, spng_strerror(code));
}

// libspng reads the file through this, as it goes.
int ReadFromFile(spng_ctx*, void* user, void* dest, std::size_t length) {
  auto* file = static_cast<base::ReadableFile*>(user);
  auto* out = static_cast<std::uint8_t*>(dest);
  while (length != 0) {
    const std::size_t n = file->Read(out, length);
    if (n == 0) return SPNG_IO_EOF;
    out += n;
    length -= n;
  }
  return 0;
}

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The signature, then the IHDR chunk: its length, its type, the width and the height.
std::optional<PictureHeader> ReadHeader(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  constexpr std::uint32_t kIhdrLength = 13;
  constexpr std::uint32_t kLargestSide = 0x7FFFFFFF;
  if (b.size() < 24 || std::memcmp(b.data(), kSignature, sizeof kSignature) != 0 ||
      Be32(b.data() + 8) != kIhdrLength || std::memcmp(b.data() + 12, "IHDR", 4) != 0) {
    return std::nullopt;
  }
  const std::uint32_t width = Be32(b.data() + 16), height = Be32(b.data() + 20);
  if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide) {
    return std::nullopt;
  }
  return PictureHeader{width, height};
}

std::unique_ptr<LoadedPicture> Load(base::ReadableFile& file) {
  return std::make_unique<DecodedPicture>(ReadPng(file));
}

}  // namespace

const PictureReader& PngReader() {
  static constexpr PictureReader kReader{formats::Decoder::kPng, Decoding::kWhole, ReadHeader,
                                         Load};
  return kReader;
}

bmp::Bitmap ReadPng(base::ReadableFile& file) {
  Context ctx(spng_ctx_new(0));
  if (!ctx) throw base::OutOfResources();
  spng_ctx* c = ctx.get();
  if (int e = spng_set_png_stream(c, ReadFromFile, &file); e != 0) Refuse(e);
  if (int e = spng_set_image_limits(c, kMaxPngSide, kMaxPngSide); e != 0) Refuse(e);
  if (int e = spng_set_chunk_limits(c, kMaxPngChunkBytes, kMaxPngChunkBytes); e != 0) Refuse(e);
  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(c, &ihdr); e != 0) Refuse(e);
  if (!FitsPixelBound(ihdr.width, ihdr.height)) {
    throw DecoderError(
        messages::kPngError, SPNG_EOVERFLOW,
        "picture above the bound of " + std::to_string(bmp::kMaxPixelBytes) + " pixel bytes");
  }
  // 16-bit samples stay 16-bit until composited, so that no precision goes twice.
  const bool wide = ihdr.bit_depth == 16;
  const int format = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
  const std::size_t pixel_bytes = wide ? 8 : 4;
  const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
  // Rows of an interlaced picture come back pass after pass: all of them are held until the
  // last pass.
  if (interlaced && !FitsPixelBound(ihdr.width, ihdr.height, static_cast<unsigned>(pixel_bytes))) {
    throw DecoderError(messages::kPngError, SPNG_EOVERFLOW,
                       "interlaced picture whose rows need more than " +
                           std::to_string(bmp::kMaxPixelBytes) + " bytes");
  }
  bmp::Bitmap bitmap = NewBgrBitmap(ihdr.width, ihdr.height);
  const std::size_t row_bytes = std::size_t{ihdr.width} * pixel_bytes;
  const std::size_t padding =
      static_cast<std::size_t>(bmp::Stride(ihdr.width, 24)) - std::size_t{ihdr.width} * 3;
  std::vector<std::uint8_t, bmp::UninitializedAllocator<std::uint8_t>> rows;
  try {
    rows.resize(interlaced ? row_bytes * ihdr.height : row_bytes);
  } catch (const std::bad_alloc&) {
    throw base::OutOfResources();
  }
  if (interlaced) std::memset(rows.data(), 0, rows.size());
  if (int e = spng_decode_image(c, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
      e != 0) {
    Refuse(e);
  }
  const auto put = [&](std::uint32_t y, const std::uint8_t* row) {
    if (wide) {
      CompositeRgba16(reinterpret_cast<const std::uint16_t*>(row), ihdr.width, TopRow(bitmap, y),
                      padding);
    } else {
      CompositeRgba8(row, ihdr.width, TopRow(bitmap, y), padding);
    }
  };
  for (;;) {
    spng_row_info info{};
    int e = spng_get_row_info(c, &info);
    if (e == SPNG_EOI) break;
    if (e != 0) Refuse(e);
    std::uint8_t* row = interlaced ? rows.data() + info.row_num * row_bytes : rows.data();
    e = spng_decode_row(c, row, row_bytes);
    if (e != 0 && e != SPNG_EOI) Refuse(e);
    if (!interlaced) put(info.row_num, row);
    if (e == SPNG_EOI) break;
  }
  if (interlaced) {
    for (std::uint32_t y = 0; y < ihdr.height; ++y) put(y, rows.data() + y * row_bytes);
  }
  return bitmap;
}

}  // namespace wallpaper
