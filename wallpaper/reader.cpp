#include "wallpaper/reader.h"

#include <stdexcept>
#include <utility>

#include "wallpaper/bmp_image.h"
#include "wallpaper/heif_image.h"
#include "wallpaper/jpeg_image.h"
#include "wallpaper/jxl_image.h"
#include "wallpaper/png_image.h"
#include "wallpaper/webp_image.h"

namespace wallpaper {

ScaledPicture LoadedPicture::WholeAtLeast(std::uint32_t, std::uint32_t) && {
  return {std::move(*this).Whole(false), 8};
}

void LoadedPicture::Rows(bool, bmp::RowTarget&) && {
  throw std::logic_error("a picture of this format is decoded whole");
}

// The registration of the readers: the compiler asks for a case for each format of the table.
const PictureReader& ReaderFor(formats::Decoder format) {
  switch (format) {
    case formats::Decoder::kBmp:
      return BmpReader();
    case formats::Decoder::kJpeg:
      return JpegReader();
    case formats::Decoder::kPng:
      return PngReader();
    case formats::Decoder::kWebp:
      return WebpReader();
    case formats::Decoder::kHeif:
      return HeifReader();
    case formats::Decoder::kAvif:
      return AvifReader();
    case formats::Decoder::kJxl:
      return JxlReader();
  }
  throw std::invalid_argument("no such picture format");
}

const PictureReader* FindReader(std::string_view lower_extension) {
  const formats::PictureFormat* format = formats::FindPictureFormat(lower_extension);
  return format == nullptr ? nullptr : &ReaderFor(format->decoder);
}

}  // namespace wallpaper
