#include "wallpaper/png_image.h"

#include <spng.h>

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bmp/bmp.h"
#include "bmp/memory_file.h"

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

inline std::uint8_t Over8(unsigned c, unsigned a) {
  return static_cast<std::uint8_t>((c * a + 127) / 255);
}

// How the rows come out of libspng and become blue, green, red.
enum class Layout {
  kRgb,      // 8-bit red, green, blue without tRNS: as stored, red and blue swapped in place
  kSamples,  // palette indices or greys of 8 bits or fewer, as stored: looked up in a table
  kRgba8,    // everything else: red, green, blue, alpha, composited over black
  kRgba16,
};

// Row by row into the batches of a RowWriter, as libspng delivers them.
class Decoder {
 public:
  explicit Decoder(base::ReadableFile& file) : ctx_(spng_ctx_new(0)) {
    if (!ctx_) throw base::OutOfResources();
    spng_ctx* c = ctx_.get();
    if (int e = spng_set_png_stream(c, ReadFromFile, &file); e != 0) Refuse(e);
    if (int e = spng_set_image_limits(c, kMaxPngSide, kMaxPngSide); e != 0) Refuse(e);
    if (int e = spng_set_chunk_limits(c, kMaxPngChunkBytes, kMaxPngChunkBytes); e != 0) {
      Refuse(e);
    }
    if (int e = spng_get_ihdr(c, &ihdr_); e != 0) Refuse(e);
    if (!FitsPixelBound(ihdr_.width, ihdr_.height)) {
      throw DecoderError(
          messages::kPngError, SPNG_EOVERFLOW,
          "picture above the bound of " + std::to_string(bmp::kMaxPixelBytes) + " pixel bytes");
    }
    // Every chunk before the pixels: a picture refused for one of them is refused here.
    spng_trns trns{};
    const int got_trns = spng_get_trns(c, &trns);
    if (got_trns != 0 && got_trns != SPNG_ECHUNKAVAIL) Refuse(got_trns);
    const bool transparent_colour = got_trns == 0;
    interlaced_ = ihdr_.interlace_method != SPNG_INTERLACE_NONE;
    const int type = ihdr_.color_type, depth = ihdr_.bit_depth;
    // 16-bit samples stay 16-bit until composited, so that no precision goes twice.
    layout_ = depth == 16 ? Layout::kRgba16 : Layout::kRgba8;
    if (!interlaced_ && type == SPNG_COLOR_TYPE_TRUECOLOR && depth == 8 && !transparent_colour) {
      layout_ = Layout::kRgb;
    } else if (!interlaced_ && (type == SPNG_COLOR_TYPE_INDEXED ||
                                (type == SPNG_COLOR_TYPE_GRAYSCALE && depth <= 8))) {
      layout_ = Layout::kSamples;
    }
    const bool wide = layout_ == Layout::kRgba16;
    const std::size_t pixel_bytes = wide ? 8 : 4;
    // Rows of an interlaced picture come back pass after pass: all of them are held until the
    // last pass.
    if (interlaced_ &&
        !FitsPixelBound(ihdr_.width, ihdr_.height, static_cast<unsigned>(pixel_bytes))) {
      throw DecoderError(messages::kPngError, SPNG_EOVERFLOW,
                         "interlaced picture whose rows need more than " +
                             std::to_string(bmp::kMaxPixelBytes) + " bytes");
    }
    int format = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    row_bytes_ = std::size_t{ihdr_.width} * pixel_bytes;
    if (layout_ == Layout::kRgb) {
      format = SPNG_FMT_RGB8;
      row_bytes_ = std::size_t{ihdr_.width} * 3;
    } else if (layout_ == Layout::kSamples) {
      format = SPNG_FMT_PNG;
      row_bytes_ = (std::size_t{ihdr_.width} * static_cast<unsigned>(depth) + 7) / 8;
    }
    if (int e =
            spng_decode_image(c, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
        e != 0) {
      Refuse(e);
    }
    if (layout_ == Layout::kSamples) MakeTable(transparent_colour ? &trns : nullptr);
  }

  std::uint32_t width() const { return ihdr_.width; }
  std::uint32_t height() const { return ihdr_.height; }

  // The rows into out, the top one first. Raises the refusals libspng meets on the way.
  void Rows(bmp::RowWriter& out) {
    const std::size_t padding =
        static_cast<std::size_t>(out.stride()) - std::size_t{ihdr_.width} * 3;
    std::vector<std::uint8_t, bmp::UninitializedAllocator<std::uint8_t>> rows;
    try {
      // Only the rows that go through a scratch row of their own need it.
      if (layout_ != Layout::kRgb) {
        rows.resize(interlaced_ ? row_bytes_ * ihdr_.height : row_bytes_);
      }
    } catch (const std::bad_alloc&) {
      throw base::OutOfResources();
    }
    if (interlaced_) std::memset(rows.data(), 0, rows.size());
    std::size_t in_batch = 0;
    const auto put = [&](const std::uint8_t* row) {
      std::uint8_t* bgr = out.Row(in_batch);
      switch (layout_) {
        case Layout::kRgb:
          SwapRedAndBlue(bgr, ihdr_.width);
          std::memset(bgr + std::size_t{ihdr_.width} * 3, 0, padding);
          break;
        case Layout::kSamples:
          LookUp(row, bgr, padding);
          break;
        case Layout::kRgba8:
          CompositeRgba8(row, ihdr_.width, bgr, padding);
          break;
        case Layout::kRgba16:
          CompositeRgba16(reinterpret_cast<const std::uint16_t*>(row), ihdr_.width, bgr, padding);
          break;
      }
      if (++in_batch == out.batch_rows()) {
        out.Put(in_batch);
        in_batch = 0;
      }
    };
    spng_ctx* c = ctx_.get();
    for (;;) {
      spng_row_info info{};
      int e = spng_get_row_info(c, &info);
      if (e == SPNG_EOI) break;
      if (e != 0) Refuse(e);
      // Rows in the bitmap's own layout are decoded straight into their place.
      std::uint8_t* row = rows.data();
      if (interlaced_) {
        row += info.row_num * row_bytes_;
      } else if (layout_ == Layout::kRgb) {
        row = out.Row(in_batch);
      }
      e = spng_decode_row(c, row, row_bytes_);
      if (e != 0 && e != SPNG_EOI) Refuse(e);
      if (!interlaced_) put(row);
      if (e == SPNG_EOI) break;
    }
    if (interlaced_) {
      for (std::uint32_t y = 0; y < ihdr_.height; ++y) put(rows.data() + y * row_bytes_);
    }
    // Rows libspng did not deliver (it delivers all or refuses) stay the file's zero bytes.
    out.Put(in_batch);
  }

 private:
  static void SwapRedAndBlue(std::uint8_t* p, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x, p += 3) std::swap(p[0], p[2]);
  }

  // Blue, green, red of each sample value as libspng gives it in RGBA8: a palette entry
  // (black past the palette's end) or a grey scaled up by bit replication, over black with its
  // tRNS alpha; a fourth byte to store whole.
  void MakeTable(const spng_trns* trns) {
    const unsigned depth = ihdr_.bit_depth;
    table_.fill(0);
    if (ihdr_.color_type == SPNG_COLOR_TYPE_INDEXED) {
      spng_plte plte{};
      if (int e = spng_get_plte(ctx_.get(), &plte); e != 0) Refuse(e);
      for (std::uint32_t i = 0; i < plte.n_entries && i < table_.size(); ++i) {
        const unsigned alpha =
            trns != nullptr && i < trns->n_type3_entries ? trns->type3_alpha[i] : 255;
        const spng_plte_entry& p = plte.entries[i];
        table_[i] = Entry(Over8(p.blue, alpha), Over8(p.green, alpha), Over8(p.red, alpha));
      }
      return;
    }
    // 1, 2, 4 or 8 bits: bit replication is a whole multiple.
    const unsigned top = (1u << depth) - 1;
    for (unsigned s = 0; s <= top; ++s) {
      if (trns != nullptr && trns->gray == s) continue;  // transparent: black
      const auto g = static_cast<std::uint8_t>(s * (255 / top));
      table_[s] = Entry(g, g, g);
    }
  }
  static std::uint32_t Entry(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    const std::uint8_t bytes[4] = {blue, green, red, 0};
    std::uint32_t entry;
    std::memcpy(&entry, bytes, sizeof entry);
    return entry;
  }

  // One row of samples, the leftmost in the high bits of its byte, to blue, green, red.
  void LookUp(const std::uint8_t* samples, std::uint8_t* bgr, std::size_t padding) const {
    const std::uint32_t width = ihdr_.width;
    const unsigned depth = ihdr_.bit_depth;
    const auto sample = [&](std::uint32_t x) -> unsigned {
      if (depth == 8) return samples[x];
      const std::size_t bit = std::size_t{x} * depth;
      return (samples[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    };
    // Four bytes stored for each pixel but the last, the fourth overwritten by the next.
    std::uint32_t x = 0;
    std::uint8_t* p = bgr;
    if (depth == 8) {
      for (; x + 1 < width; ++x, p += 3) std::memcpy(p, &table_[samples[x]], 4);
    } else {
      for (; x + 1 < width; ++x, p += 3) std::memcpy(p, &table_[sample(x)], 4);
    }
    std::memcpy(p, &table_[sample(x)], 3);
    std::memset(p + 3, 0, padding);
  }

  Context ctx_;
  spng_ihdr ihdr_{};
  bool interlaced_ = false;
  Layout layout_ = Layout::kRgba8;
  std::size_t row_bytes_ = 0;  // of a row as libspng gives it
  std::array<std::uint32_t, 256> table_{};
};

bmp::RowFormat FormatOf(const Decoder& d) {
  bmp::RowFormat format;
  format.width = d.width();
  format.height = d.height();
  format.bit_count = 24;
  return format;
}

// A PNG file read as far as its pixels while it is loaded, then decoded row by row into the
// wallpaper bitmap.
class PngPicture : public LoadedPicture {
 public:
  explicit PngPicture(base::ReadableFile& file) : decoder_(file) {}

  bool DecodingIsLoading() const override { return true; }

  bmp::Bitmap Whole(bool quantize_all) && override {
    struct InMemory : bmp::RowTarget {
      base::WritableFile& Open(const bmp::RowFormat&) override { return file; }
      bmp::MemoryOutput file;
    } target;
    std::move(*this).Decode(target);
    bmp::MemoryFile in(target.file.bytes);
    bmp::Bitmap decoded = bmp::ReadBmp(in);
    if (!quantize_all) return decoded;
    return QuantizeTo236(decoded);
  }

  void Rows(bool quantize_all, bmp::RowTarget& target) && override {
    if (!quantize_all) {
      std::move(*this).Decode(target);
      return;
    }
    // Dithered whole, bottom row first, as a bitmap decoded whole has always been.
    const bmp::Bitmap quantized = std::move(*this).Whole(true);
    bmp::RowFormat format;
    format.width = static_cast<std::uint32_t>(quantized.width);
    format.height = static_cast<std::uint32_t>(quantized.height);
    format.bit_count = quantized.bit_count;
    format.colour_table = quantized.colour_table;
    bmp::WriteBmp(quantized, target.Open(format));
  }

 private:
  void Decode(bmp::RowTarget& target) && {
    const bmp::RowFormat format = FormatOf(decoder_);
    bmp::RowWriter out(target.Open(format), format);
    decoder_.Rows(out);
  }

  Decoder decoder_;
};

std::unique_ptr<LoadedPicture> Load(base::ReadableFile& file) {
  return std::make_unique<PngPicture>(file);
}

}  // namespace

const PictureReader& PngReader() {
  static constexpr PictureReader kReader{formats::Decoder::kPng, Decoding::kRows, ReadHeader, Load};
  return kReader;
}

bmp::Bitmap ReadPng(base::ReadableFile& file) { return PngPicture(file).Whole(false); }

}  // namespace wallpaper
