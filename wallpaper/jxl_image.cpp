#include "wallpaper/jxl_image.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "wallpaper/jxl_library.h"

namespace wallpaper {

namespace {

[[noreturn]] SOLVANE_THROW_SITE void Refuse(JxlDecoderStatus status, const char* what) {
  throw DecoderError(messages::kJxlError, static_cast<int>(status), what);
}

// The codestream's fields, least significant bit first.
class Bits {
 public:
  explicit Bits(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return at_ <= bytes_.size() * 8; }
  std::uint32_t Read(unsigned n) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i, ++at_) {
      if (at_ < bytes_.size() * 8) v |= std::uint32_t{(bytes_[at_ / 8] >> (at_ % 8)) & 1u} << i;
    }
    return v;
  }
  // The size fields' U32: 1 + one of 9, 13, 18 or 30 bits, chosen by two.
  std::uint32_t Side() {
    static constexpr unsigned kBits[] = {9, 13, 18, 30};
    return 1 + Read(kBits[Read(2)]);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The codestream in a container's first jxlc box, or after the index of its first jxlp box,
// as far as the bytes go; a bare codestream as it is.
std::span<const std::uint8_t> Codestream(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kContainer[12] = {0,   0,   0,    12,   'J',  'X',
                                                  'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  if (b.size() < 12 || std::memcmp(b.data(), kContainer, 12) != 0) return b;
  for (std::size_t at = 12; b.size() - at >= 8;) {
    std::uint64_t size = Be32(&b[at]);
    std::size_t header = 8;
    if (size == 1) {  // a 64-bit size after the type
      if (b.size() - at < 16) return {};
      size = std::uint64_t{Be32(&b[at + 8])} << 32 | Be32(&b[at + 12]);
      header = 16;
    }
    if (size != 0 && size < header) return {};
    const std::size_t left = b.size() - at;
    const std::size_t end =
        size == 0 || size > left ? b.size() : at + static_cast<std::size_t>(size);
    const std::uint8_t* type = &b[at + 4];
    if (std::memcmp(type, "jxlc", 4) == 0) return b.subspan(at + header, end - at - header);
    if (std::memcmp(type, "jxlp", 4) == 0) {
      if (end - at < header + 4) return {};
      return b.subspan(at + header + 4, end - at - header - 4);
    }
    if (end == b.size()) return {};
    at = end;
  }
  return {};
}

// The codestream's signature, its SizeHeader, then the image header's orientation.
std::optional<PictureHeader> ReadHeader(std::span<const std::uint8_t> first_bytes) {
  const std::span<const std::uint8_t> code = Codestream(first_bytes);
  if (code.size() < 2 || code[0] != 0xFF || code[1] != 0x0A) return std::nullopt;
  Bits bits(code.subspan(2));
  std::uint32_t height = 0, width = 0;
  const bool small = bits.Read(1) != 0;
  height = small ? (bits.Read(5) + 1) * 8 : bits.Side();
  // A ratio gives the width from the height.
  static constexpr std::uint32_t kRatios[8][2] = {{0, 0}, {1, 1},  {12, 10}, {4, 3},
                                                  {3, 2}, {16, 9}, {5, 4},   {2, 1}};
  const std::uint32_t ratio = bits.Read(3);
  if (ratio != 0) {
    width =
        static_cast<std::uint32_t>(std::uint64_t{height} * kRatios[ratio][0] / kRatios[ratio][1]);
  } else {
    width = small ? (bits.Read(5) + 1) * 8 : bits.Side();
  }
  int orientation = 1;
  const bool all_default = bits.Read(1) != 0;
  if (!all_default && bits.Read(1) != 0) orientation = 1 + static_cast<int>(bits.Read(3));
  if (!bits.ok()) return std::nullopt;
  if (orientation >= 5) std::swap(width, height);
  return PictureHeader{width, height};
}

std::unique_ptr<LoadedPicture> Load(base::ReadableFile& file) {
  return std::make_unique<DecodedPicture>(ReadJxl(file));
}

// libjxl's lossy decoding rounds as the SIMD code it runs does, which highway picks by the CPU
// (AVX-512, AVX2, SSE4, ...): one file would give other bytes on another machine. Its portable
// code, which Debian's libjxl falls back to and the Windows build has alone, gives the same bytes
// on every machine and in both builds, at a quarter of the speed.
void UsePortableCode(const JxlLibrary& jxl) {
  [[maybe_unused]] static const bool once = [&jxl] {
    jxl.disable_targets(~(HWY_EMU128 | HWY_SCALAR));
    return true;
  }();
}

}  // namespace

const PictureReader& JxlReader() {
  static constexpr PictureReader kReader{formats::Decoder::kJxl, Decoding::kWhole, ReadHeader,
                                         Load};
  return kReader;
}

bmp::Bitmap ReadJxl(base::ReadableFile& file) {
  std::size_t size = 0;
  const std::unique_ptr<std::uint8_t[]> bytes = ReadAll(file, &size);
  std::string reason;
  const JxlLibrary* jxl = GetJxlLibrary(&reason);
  if (jxl == nullptr) throw DecoderError(messages::kJxlError, JXL_DEC_ERROR, reason);
  UsePortableCode(*jxl);
  const auto destroy = [jxl](JxlDecoder* d) { jxl->destroy(d); };
  std::unique_ptr<JxlDecoder, decltype(destroy)> decoder(jxl->create(nullptr), destroy);
  if (!decoder) throw base::OutOfResources();
  JxlDecoder* d = decoder.get();
  if (jxl->subscribe_events(d, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      jxl->set_input(d, bytes.get(), size) != JXL_DEC_SUCCESS) {
    Refuse(JXL_DEC_ERROR, "decoder refused its settings");
  }
  jxl->close_input(d);

  JxlBasicInfo info{};
  JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t, bmp::UninitializedAllocator<std::uint8_t>> pixels;
  for (;;) {
    const JxlDecoderStatus status = jxl->process_input(d);
    switch (status) {
      case JXL_DEC_BASIC_INFO: {
        if (jxl->get_basic_info(d, &info) != JXL_DEC_SUCCESS) {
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
        if (jxl->image_out_buffer_size(d, &format, &needed) != JXL_DEC_SUCCESS ||
            needed != std::size_t{width} * height * format.num_channels) {
          Refuse(JXL_DEC_ERROR, "output differs from the header");
        }
        try {
          pixels.resize(needed);
        } catch (const std::bad_alloc&) {
          throw base::OutOfResources();
        }
        if (jxl->set_image_out_buffer(d, &format, pixels.data(), pixels.size()) !=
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
