/*
 * Compresses raw samples held in memory into the bytes of a JPEG file with libjpeg. Components
 * gives the samples per pixel of a storage kind, and that one number sizes the pattern, the length
 * check and the row step. MakeJpeg sets the colour space in two stages: first what the samples
 * are, then, once libjpeg has its defaults, what the file stores.
 */
#include "wallpaper/testing/make_jpeg.h"

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace wallpaper::testing {

int Components(Stored stored) {
  switch (stored) {
    case Stored::kGrey:
      return 1;
    case Stored::kTwoComponents:
      return 2;
    case Stored::kCmykAdobe:
    case Stored::kCmykPlain:
    case Stored::kYcck:
      return 4;
    default:
      return 3;
  }
}

std::vector<std::uint8_t> Pattern(int width, int height, int components) {
  std::vector<std::uint8_t> p;
  p.reserve(static_cast<std::size_t>(width) * height * components);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c) {
        // In component 0 of row 0, x = 1 gives 37, and block sum 0 inverts it to 218; x = 5 gives
        // 185, and block sum 1 leaves it.
        int v = (x * (37 + 11 * c) + y * (23 + 7 * c)) % 256;
        if (((x / 5) + (y / 3) + c) % 4 == 0) v = 255 - v;  // edges
        p.push_back(static_cast<std::uint8_t>(v));
      }
    }
  }
  return p;
}

std::string MakeJpeg(const JpegRequest& request) {
  const int components = Components(request.stored);
  std::vector<std::uint8_t> pixels =
      request.pixels.empty() ? Pattern(request.width, request.height, components) : request.pixels;
  if (pixels.size() != static_cast<std::size_t>(request.width) * request.height * components) {
    throw std::invalid_argument("pixel count does not match the picture's size");
  }

  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The error manager comes before jpeg_create_compress, which may already report through it; the
  // standard one exits the process on an error.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates one itself, which the caller must free.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(request.width);
  cinfo.image_height = static_cast<JDIMENSION>(request.height);
  cinfo.input_components = components;
  switch (request.stored) {
    case Stored::kGrey:
      cinfo.in_color_space = JCS_GRAYSCALE;
      break;
    case Stored::kTwoComponents:
      cinfo.in_color_space = JCS_UNKNOWN;
      break;
    case Stored::kCmykAdobe:
    case Stored::kCmykPlain:
    case Stored::kYcck:
      cinfo.in_color_space = JCS_CMYK;
      break;
    default:
      cinfo.in_color_space = JCS_RGB;
  }
  // The defaults follow from in_color_space and reset the stored colour space and marker flags, so
  // the overrides below must come after.
  jpeg_set_defaults(&cinfo);
  switch (request.stored) {
    case Stored::kRgbAdobe:
      jpeg_set_colorspace(&cinfo, JCS_RGB);
      break;
    case Stored::kRgbPlain:
      jpeg_set_colorspace(&cinfo, JCS_RGB);
      // jpeg_set_colorspace turns this flag on for RGB, so it is cleared afterwards.
      cinfo.write_Adobe_marker = FALSE;
      break;
    case Stored::kCmykPlain:
      cinfo.write_Adobe_marker = FALSE;
      break;
    case Stored::kYcck:
      jpeg_set_colorspace(&cinfo, JCS_YCCK);
      break;
    default:
      break;
  }
  jpeg_set_quality(&cinfo, request.quality, TRUE);
  // The scan script depends on the stored colour space, which must be settled by now.
  if (request.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t row_bytes = static_cast<std::size_t>(request.width) * components;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = pixels.data() + cinfo.next_scanline * row_bytes;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Buffer and size are final only after jpeg_finish_compress.
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

}  // namespace wallpaper::testing
