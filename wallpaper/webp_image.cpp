#include "wallpaper/webp_image.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "formats/little_endian.h"

namespace wallpaper {

namespace {

[[noreturn]] SOLVANE_THROW_SITE void Refuse(int status, const char* what) {
  throw DecoderError(messages::kWebpError, status, what);
}

// The first frame of an animation, on its canvas (what the frame leaves uncovered is
// transparent, so black).
void DecodeFirstFrame(const std::uint8_t* bytes, std::size_t size, bmp::Bitmap& bitmap,
                      std::size_t padding) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) Refuse(VP8_STATUS_INVALID_PARAM, "version");
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  const WebPData data{bytes, size};
  struct Delete {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
  };
  std::unique_ptr<WebPAnimDecoder, Delete> decoder(WebPAnimDecoderNew(&data, &options));
  if (!decoder) Refuse(VP8_STATUS_BITSTREAM_ERROR, "animation refused");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) ||
      info.canvas_width != static_cast<std::uint32_t>(bitmap.width) ||
      info.canvas_height != static_cast<std::uint32_t>(bitmap.height)) {
    Refuse(VP8_STATUS_BITSTREAM_ERROR, "canvas differs from the header");
  }
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
    Refuse(VP8_STATUS_BITSTREAM_ERROR, "first frame refused");
  }
  const std::uint32_t w = info.canvas_width;
  for (std::uint32_t y = 0; y < info.canvas_height; ++y) {
    CompositeBgra8(canvas + std::size_t{y} * w * 4, w, TopRow(bitmap, y), padding);
  }
}

constexpr std::uint8_t kLosslessSignature = 0x2F;

// As far as ReadHeader looks: the container, its first chunk's header and a VP8X payload.
constexpr std::size_t kHeadBytes = 30;

std::uint32_t Le24(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

// A VP8L picture: its signature byte, then 14-bit width and height less one, version 0.
std::optional<PictureHeader> ReadLossless(std::span<const std::uint8_t> b) {
  if (b.size() < 5 || b[0] != kLosslessSignature) return std::nullopt;
  const std::uint32_t bits = formats::LoadLe32(b.data() + 1);
  if (bits >> 29 != 0) return std::nullopt;
  return PictureHeader{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
}

// A VP8 key frame: its tag, the start code, then 14-bit width and height.
std::optional<PictureHeader> ReadLossy(std::span<const std::uint8_t> b) {
  constexpr std::uint8_t kStartCode[3] = {0x9D, 0x01, 0x2A};
  if (b.size() < 10 || (b[0] & 1) != 0 || std::memcmp(b.data() + 3, kStartCode, 3) != 0) {
    return std::nullopt;
  }
  const std::uint32_t width = formats::LoadLe16(b.data() + 6) & 0x3FFFu;
  const std::uint32_t height = formats::LoadLe16(b.data() + 8) & 0x3FFFu;
  if (width == 0 || height == 0) return std::nullopt;
  return PictureHeader{width, height};
}

// "RIFF", its size, "WEBP", then the first chunk: VP8X gives the canvas, VP8 and VP8L their
// bitstream's size. Without the container, the bitstream alone, told apart as libwebp does.
std::optional<PictureHeader> ReadHeader(std::span<const std::uint8_t> b) {
  constexpr std::size_t kChunk = 12, kPayload = 20;
  if (b.size() < kChunk || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(b.data() + 8, "WEBP", 4) != 0) {
    return !b.empty() && b[0] == kLosslessSignature ? ReadLossless(b) : ReadLossy(b);
  }
  if (b.size() < kPayload) return std::nullopt;
  const std::uint8_t* chunk = b.data() + kChunk;
  if (std::memcmp(chunk, "VP8X", 4) == 0) {
    // Flags, then the canvas's width and height less one, 24 bits each.
    if (b.size() < kPayload + 10) return std::nullopt;
    return PictureHeader{Le24(b.data() + kPayload + 4) + 1, Le24(b.data() + kPayload + 7) + 1};
  }
  if (std::memcmp(chunk, "VP8L", 4) == 0) return ReadLossless(b.subspan(kPayload));
  if (std::memcmp(chunk, "VP8 ", 4) == 0) return ReadLossy(b.subspan(kPayload));
  return std::nullopt;
}

std::unique_ptr<LoadedPicture> Load(base::ReadableFile& file) {
  return std::make_unique<DecodedPicture>(ReadWebp(file));
}

}  // namespace

const PictureReader& WebpReader() {
  static constexpr PictureReader kReader{formats::Decoder::kWebp, Decoding::kWhole, ReadHeader,
                                         Load};
  return kReader;
}

bmp::Bitmap ReadWebp(base::ReadableFile& file) {
  const std::uint64_t size = file.Size();
  // The container's header first: libwebp reads no further than the RIFF size says, and a
  // picture above the pixel bound is refused before its bytes are read.
  std::uint8_t head[kHeadBytes];
  std::size_t done = 0;
  while (done < sizeof head && done < size) {
    const std::size_t n = file.Read(
        head + done, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, size) - done));
    if (n == 0) throw base::ReadError();
    done += n;
  }
  std::uint64_t needed = size;
  if (done >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) {
    needed = std::min<std::uint64_t>(size, std::uint64_t{formats::LoadLe32(head + 4)} + 8);
  }
  if (const std::optional<PictureHeader> header = ReadHeader(std::span(head, done));
      header && !FitsPixelBound(header->width, header->height)) {
    Refuse(VP8_STATUS_OUT_OF_MEMORY, "picture above the pixel bound");
  }
  // No picture within the bound needs more bytes than its pixels.
  if (needed > bmp::kMaxPixelBytes) Refuse(VP8_STATUS_OUT_OF_MEMORY, "file above the pixel bound");
  needed = std::max<std::uint64_t>(needed, done);
  std::unique_ptr<std::uint8_t[]> bytes(
      new (std::nothrow) std::uint8_t[needed == 0 ? 1 : static_cast<std::size_t>(needed)]);
  if (!bytes) throw base::MemoryStreamError();
  std::memcpy(bytes.get(), head, done);
  while (done < needed) {
    const std::size_t n = file.Read(bytes.get() + done, static_cast<std::size_t>(needed) - done);
    if (n == 0) throw base::ReadError();
    done += n;
  }
  WebPBitstreamFeatures features;
  if (VP8StatusCode s = WebPGetFeatures(bytes.get(), done, &features); s != VP8_STATUS_OK) {
    Refuse(s, "header refused");
  }
  const bool four_bytes = features.has_alpha || features.has_animation;
  if (!FitsPixelBound(static_cast<std::uint32_t>(features.width),
                      static_cast<std::uint32_t>(features.height), four_bytes ? 4 : 3)) {
    Refuse(VP8_STATUS_OUT_OF_MEMORY, "picture above the pixel bound");
  }
  const auto w = static_cast<std::uint32_t>(features.width);
  const auto h = static_cast<std::uint32_t>(features.height);
  bmp::Bitmap bitmap = NewBgrBitmap(w, h);
  const std::size_t stride = static_cast<std::size_t>(bmp::Stride(w, 24));
  const std::size_t padding = stride - std::size_t{w} * 3;
  if (features.has_animation) {
    // libwebp's animation decoder keeps two canvases of four bytes a pixel beside the bitmap.
    if (!FitsPixelBound(w, h, 8)) Refuse(VP8_STATUS_OUT_OF_MEMORY, "canvas above the pixel bound");
    DecodeFirstFrame(bytes.get(), done, bitmap, padding);
    return bitmap;
  }
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) Refuse(VP8_STATUS_INVALID_PARAM, "version");
  std::vector<std::uint8_t, bmp::UninitializedAllocator<std::uint8_t>> bgra;
  if (features.has_alpha) {
    try {
      bgra.resize(std::size_t{w} * h * 4);
    } catch (const std::bad_alloc&) {
      throw base::OutOfResources();
    }
    config.output.colorspace = MODE_BGRA;
    config.output.u.RGBA.rgba = bgra.data();
    config.output.u.RGBA.stride = static_cast<int>(w * 4);
    config.output.u.RGBA.size = bgra.size();
  } else {
    // Straight into the bitmap, top row first; turned the right way up below.
    config.output.colorspace = MODE_BGR;
    config.output.u.RGBA.rgba = bitmap.pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = bitmap.pixels.size();
  }
  config.output.is_external_memory = 1;
  config.options.use_threads = 0;
  if (VP8StatusCode s = WebPDecode(bytes.get(), done, &config); s != VP8_STATUS_OK) {
    WebPFreeDecBuffer(&config.output);
    Refuse(s, "picture refused");
  }
  WebPFreeDecBuffer(&config.output);
  if (features.has_alpha) {
    for (std::uint32_t y = 0; y < h; ++y) {
      CompositeBgra8(bgra.data() + std::size_t{y} * w * 4, w, TopRow(bitmap, y), padding);
    }
  } else {
    std::vector<std::uint8_t> swap(stride);
    for (std::uint32_t top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
      std::uint8_t* a = bitmap.pixels.data() + std::size_t{top} * stride;
      std::uint8_t* b = bitmap.pixels.data() + std::size_t{bottom} * stride;
      std::memcpy(swap.data(), a, stride);
      std::memcpy(a, b, stride);
      std::memcpy(b, swap.data(), stride);
    }
    for (std::uint32_t y = 0; y < h; ++y) {
      std::uint8_t* row_end = bitmap.pixels.data() + std::size_t{y} * stride + std::size_t{w} * 3;
      std::fill(row_end, row_end + padding, std::uint8_t{0});
    }
  }
  return bitmap;
}

}  // namespace wallpaper
