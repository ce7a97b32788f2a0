#include "wallpaper/webp_image.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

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

}  // namespace

bmp::Bitmap ReadWebp(base::ReadableFile& file) {
  const std::uint64_t size = file.Size();
  if (size > std::numeric_limits<std::size_t>::max()) throw base::MemoryStreamError();
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
  if (!bytes) throw base::MemoryStreamError();
  std::size_t done = 0;
  while (done < size) {
    const std::size_t n = file.Read(bytes.get() + done, static_cast<std::size_t>(size) - done);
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
      std::memset(bitmap.pixels.data() + std::size_t{y} * stride + std::size_t{w} * 3, 0, padding);
    }
  }
  return bitmap;
}

}  // namespace wallpaper
