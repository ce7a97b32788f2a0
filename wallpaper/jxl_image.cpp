#include "wallpaper/jxl_image.h"

#include <jxl/decode.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace wallpaper {

namespace {

[[noreturn]] SOLVANE_THROW_SITE void Refuse(JxlDecoderStatus status, const char* what) {
  throw DecoderError(messages::kJxlError, static_cast<int>(status), what);
}

struct DecoderFree {
  void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};

}  // namespace

bmp::Bitmap ReadJxl(base::ReadableFile& file) {
  std::size_t size = 0;
  const std::unique_ptr<std::uint8_t[]> bytes = ReadAll(file, &size);
  std::unique_ptr<JxlDecoder, DecoderFree> decoder(JxlDecoderCreate(nullptr));
  if (!decoder) throw base::OutOfResources();
  JxlDecoder* d = decoder.get();
  if (JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(d, bytes.get(), size) != JXL_DEC_SUCCESS) {
    Refuse(JXL_DEC_ERROR, "decoder refused its settings");
  }
  JxlDecoderCloseInput(d);

  JxlBasicInfo info{};
  JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t, bmp::UninitializedAllocator<std::uint8_t>> pixels;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(d);
    switch (status) {
      case JXL_DEC_BASIC_INFO: {
        if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) {
          Refuse(JXL_DEC_ERROR, "basic info refused");
        }
        // Orientations 5 to 8 turn the picture by a quarter.
        const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
        width = turned ? info.ysize : info.xsize;
        height = turned ? info.xsize : info.ysize;
        if (info.alpha_bits > 0) format.num_channels = 4;
        if (!FitsPixelBound(width, height, format.num_channels)) {
          Refuse(JXL_DEC_ERROR, "picture above the pixel bound");
        }
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        std::size_t needed = 0;
        if (JxlDecoderImageOutBufferSize(d, &format, &needed) != JXL_DEC_SUCCESS ||
            needed != std::size_t{width} * height * format.num_channels) {
          Refuse(JXL_DEC_ERROR, "output differs from the header");
        }
        try {
          pixels.resize(needed);
        } catch (const std::bad_alloc&) {
          throw base::OutOfResources();
        }
        if (JxlDecoderSetImageOutBuffer(d, &format, pixels.data(), pixels.size()) !=
            JXL_DEC_SUCCESS) {
          Refuse(JXL_DEC_ERROR, "output buffer refused");
        }
        break;
      }
      case JXL_DEC_FULL_IMAGE: {
        // The first frame: the rest of an animation is left undecoded.
        bmp::Bitmap bitmap = NewBgrBitmap(width, height);
        const std::size_t padding =
            static_cast<std::size_t>(bmp::Stride(width, 24)) - std::size_t{width} * 3;
        const std::size_t row = std::size_t{width} * format.num_channels;
        for (std::uint32_t y = 0; y < height; ++y) {
          const std::uint8_t* in = pixels.data() + y * row;
          std::uint8_t* out = TopRow(bitmap, y);
          if (format.num_channels == 4 && !info.alpha_premultiplied) {
            CompositeRgba8(in, width, out, padding);
            continue;
          }
          // Colours already multiplied by their alpha are the picture over black.
          for (std::uint32_t x = 0; x < width; ++x, in += format.num_channels, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
          }
          std::memset(out, 0, padding);
        }
        return bitmap;
      }
      case JXL_DEC_NEED_MORE_INPUT:
        Refuse(status, "file ends before its first frame");
      case JXL_DEC_SUCCESS:
        Refuse(status, "no frame");
      default:
        Refuse(status, "file refused");
    }
  }
}

}  // namespace wallpaper
