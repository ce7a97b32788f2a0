// A JPEG file held in memory, and its decoding with libjpeg into a bitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bmp/bitmap.h"
#include "platform/platform.h"

namespace wallpaper {

class TJPEGImage {
 public:
  // Reads the rest of the file into memory in one piece, then its header up to the first
  // scan (nothing for an empty file). Raises EStreamError when the bytes cannot be held,
  // EReadError when the file gives fewer bytes than its size, EJPEG when libjpeg rejects the
  // header or the picture has a component count other than 1, 3 and 4.
  static TJPEGImage Load(platform::ReadableFile& file);

  // Decodes the whole picture from the bytes' start, once: the bytes may be released on the
  // way. 24 bits per pixel, or 8 bits with a 256-entry colour table for grey pictures and,
  // with quantize_all, for every picture. Raises EJPEG (an empty file included), and
  // EOutOfResources before decoding when the pixel buffer would be above bmp::kMaxPixelBytes
  // or cannot be allocated.
  bmp::TBitmap Decode(bool quantize_all) &&;

  // What the header told at load.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool grayscale = false;
  bool progressive = false;

  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

}  // namespace wallpaper
