#include "wallpaper/heif_image.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wallpaper/heif_boxes.h"
#include "wallpaper/heif_library.h"
#include "wallpaper/orientation.h"

namespace wallpaper {

namespace {

[[noreturn]] SOLVANE_THROW_SITE void Refuse(std::string_view message, const heif_error& error) {
  throw DecoderError(message, error.code, error.message != nullptr ? error.message : "");
}

// The Orientation of the image's first Exif block that has one: 4 bytes giving the offset of
// the TIFF data after them, then the data.
int ExifOrientationOf(const HeifLibrary& heif, const heif_image_handle* handle) {
  heif_item_id ids[8];
  const int n = heif.image_handle_get_list_of_metadata_block_IDs(handle, "Exif", ids, 8);
  for (int i = 0; i < n; ++i) {
    const std::size_t size = heif.image_handle_get_metadata_size(handle, ids[i]);
    if (size < 4) continue;
    std::vector<std::uint8_t> block;
    try {
      block.resize(size);
    } catch (const std::bad_alloc&) {
      throw base::OutOfResources();
    }
    if (heif.image_handle_get_metadata(handle, ids[i], block.data()).code != heif_error_Ok) {
      continue;
    }
    const std::size_t offset = std::size_t{block[0]} << 24 | std::size_t{block[1]} << 16 |
                               std::size_t{block[2]} << 8 | block[3];
    if (offset > size - 4) continue;
    if (int o = TiffOrientation(block.data() + 4 + offset, size - 4 - offset); o != 0) return o;
  }
  return 0;
}

std::optional<PictureHeader> HeaderOf(std::span<const std::uint8_t> first_bytes, HeifBrand brand) {
  const std::optional<HeifPrimary> primary = ReadHeifBoxes(first_bytes);
  if (!primary || primary->brand != brand || primary->cropped) return std::nullopt;
  return PictureHeader{primary->width, primary->height};
}

std::optional<PictureHeader> ReadHeifHeader(std::span<const std::uint8_t> first_bytes) {
  return HeaderOf(first_bytes, HeifBrand::kHeif);
}
std::optional<PictureHeader> ReadAvifHeader(std::span<const std::uint8_t> first_bytes) {
  return HeaderOf(first_bytes, HeifBrand::kAvif);
}

std::unique_ptr<LoadedPicture> Load(base::ReadableFile& file, std::string_view message) {
  int orientation = 0;
  bmp::Bitmap bitmap = ReadHeif(file, message, &orientation);
  return std::make_unique<DecodedPicture>(std::move(bitmap), orientation);
}
std::unique_ptr<LoadedPicture> LoadHeif(base::ReadableFile& file) {
  return Load(file, messages::kHeifError);
}
std::unique_ptr<LoadedPicture> LoadAvif(base::ReadableFile& file) {
  return Load(file, messages::kAvifError);
}

}  // namespace

const PictureReader& HeifReader() {
  static constexpr PictureReader kReader{formats::Decoder::kHeif, Decoding::kWhole, ReadHeifHeader,
                                         LoadHeif};
  return kReader;
}

const PictureReader& AvifReader() {
  static constexpr PictureReader kReader{formats::Decoder::kAvif, Decoding::kWhole, ReadAvifHeader,
                                         LoadAvif};
  return kReader;
}

bmp::Bitmap ReadHeif(base::ReadableFile& file, std::string_view message, int* exif_orientation) {
  std::size_t size = 0;
  const std::unique_ptr<std::uint8_t[]> bytes = ReadAll(file, &size);
  std::string reason;
  const HeifLibrary* heif = GetHeifLibrary(&reason);
  if (heif == nullptr) throw DecoderError(message, heif_error_Unsupported_feature, reason);

  const auto free_context = [heif](heif_context* c) { heif->context_free(c); };
  std::unique_ptr<heif_context, decltype(free_context)> context(heif->context_alloc(),
                                                                free_context);
  if (!context) throw base::OutOfResources();
  heif->context_set_maximum_image_size_limit(context.get(), kMaxHeifSide);
  if (heif_error e =
          heif->context_read_from_memory_without_copy(context.get(), bytes.get(), size, nullptr);
      e.code != heif_error_Ok) {
    Refuse(message, e);
  }
  heif_image_handle* primary = nullptr;
  if (heif_error e = heif->context_get_primary_image_handle(context.get(), &primary);
      e.code != heif_error_Ok) {
    Refuse(message, e);
  }
  const auto release_handle = [heif](heif_image_handle* h) { heif->image_handle_release(h); };
  std::unique_ptr<heif_image_handle, decltype(release_handle)> handle(primary, release_handle);

  // The size as shown: after its rotation and cropping.
  const int width = heif->image_handle_get_width(primary);
  const int height = heif->image_handle_get_height(primary);
  const bool alpha = heif->image_handle_has_alpha_channel(primary) != 0;
  // The readers' header, the size used before decoding, comes from these boxes: a file where
  // libheif reads other boxes or another size from them (a second meta box, which libheif
  // takes over the first) is a damaged one.
  const std::optional<HeifPrimary> boxes =
      ReadHeifBoxes(std::span<const std::uint8_t>(bytes.get(), size));
  if (boxes && (boxes->another_meta ||
                (!boxes->cropped && (boxes->width != static_cast<std::uint32_t>(width) ||
                                     boxes->height != static_cast<std::uint32_t>(height))))) {
    Refuse(message,
           {heif_error_Invalid_input, heif_suberror_Unspecified, "boxes differ from libheif's"});
  }
  if (width <= 0 || height <= 0 ||
      !FitsPixelBound(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                      alpha ? 4 : 3)) {
    Refuse(message, {heif_error_Memory_allocation_error, heif_suberror_Security_limit_exceeded,
                     "picture above the pixel bound"});
  }
  const bool premultiplied = alpha && heif->image_handle_is_premultiplied_alpha(primary) != 0;
  if (exif_orientation != nullptr) {
    // HEIF's own turns, where the file has them, are its orientation.
    const bool turns = !boxes || boxes->quarter_turns != 0 || boxes->mirrored;
    *exif_orientation = turns ? 0 : ExifOrientationOf(*heif, primary);
  }

  const auto free_options = [heif](heif_decoding_options* o) { heif->decoding_options_free(o); };
  std::unique_ptr<heif_decoding_options, decltype(free_options)> options(
      heif->decoding_options_alloc(), free_options);
  if (!options) throw base::OutOfResources();
  // Its transformations applied, more than 8 bits brought to 8 by libheif.
  options->ignore_transformations = 0;
  if (options->version >= 2) options->convert_hdr_to_8bit = 1;
  heif_image* decoded = nullptr;
  if (heif_error e = heif->decode_image(
          primary, &decoded, heif_colorspace_RGB,
          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
      e.code != heif_error_Ok) {
    Refuse(message, e);
  }
  const auto release_image = [heif](heif_image* i) { heif->image_release(i); };
  std::unique_ptr<heif_image, decltype(release_image)> image(decoded, release_image);
  int stride = 0;
  const std::uint8_t* plane =
      heif->image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
  if (plane == nullptr || heif->image_get_width(decoded, heif_channel_interleaved) != width ||
      heif->image_get_height(decoded, heif_channel_interleaved) != height ||
      stride < width * (alpha ? 4 : 3)) {
    Refuse(message, {heif_error_Decoder_plugin_error, heif_suberror_Unspecified,
                     "decoded picture differs from its header"});
  }

  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  bmp::Bitmap bitmap = NewBgrBitmap(w, h);
  const std::size_t padding = static_cast<std::size_t>(bmp::Stride(w, 24)) - std::size_t{w} * 3;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* in = plane + std::size_t{y} * static_cast<std::size_t>(stride);
    std::uint8_t* out = TopRow(bitmap, y);
    if (alpha && !premultiplied) {
      CompositeRgba8(in, w, out, padding);
      continue;
    }
    // Without alpha, or with colours already multiplied by it: the colours are the picture
    // over black.
    const std::size_t step = alpha ? 4 : 3;
    for (std::uint32_t x = 0; x < w; ++x, in += step, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
    std::memset(out, 0, padding);
  }
  return bitmap;
}

}  // namespace wallpaper
