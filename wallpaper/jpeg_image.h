// A JPEG file held in memory, and its decoding with libjpeg into a bitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bmp/bitmap.h"
#include "bmp/row_writer.h"
#include "base/failure.h"
#include "platform/platform.h"
#include "wallpaper/reader.h"

namespace wallpaper {

namespace messages {
inline constexpr std::string_view kJpegError = "JPEG エラー #%d";
}  // namespace messages

// libjpeg refused the file: code is its message code, reason its own text for it.
SOLVANE_THROW_SITE base::Failure JpegError(int code, std::string reason = {}) {
  return base::Failure(base::FailureKind::kJpeg,
                           base::Substitute(messages::kJpegError, std::to_string(code)),
                           std::move(reason));
}

class JpegImage {
 public:
  // Reads the rest of the file into memory in one piece, then its header up to the first
  // scan (nothing for an empty file). Raises MemoryStreamError when the bytes cannot be held,
  // ReadError when the file gives fewer bytes than its size, JpegError when libjpeg rejects
  // the header or the picture has a component count other than 1, 3 and 4.
  static JpegImage Load(base::ReadableFile& file);

  // Decodes the whole picture from the bytes' start, once: the bytes may be released on the
  // way. 24 bits per pixel, or 8 bits with a 256-entry colour table for grey pictures and,
  // with quantize_all, for every picture. The rows go to the file target opens, a batch at a
  // time (bmp::RowWriter); target is opened once the header, the picture's size and, for
  // progressive files and two-pass quantization, every scan have been read. Raises JpegError
  // (an empty file included, a file of more than 100 scans, and one for which libjpeg needs
  // more than bmp::kMaxPixelBytes of its own buffers), OutOfResources before decoding when the
  // pixel data would be above bmp::kMaxPixelBytes, the target's failure, and WriteError.
  // eighths (1 to 8): the picture at eighths / 8 of its size by libjpeg's DCT scaling, its
  // sides rounded up; still refused as at its own size.
  void Decode(bool quantize_all, bmp::RowTarget& target, int eighths = 8) &&;
  // The same into a bitmap held in memory.
  bmp::Bitmap Decode(bool quantize_all, int eighths = 8) &&;

  // The EXIF Orientation before the first scan: 1 to 8, 0 when there is none.
  int orientation = 0;

  std::size_t size() const { return size_; }
  // The frame header's size (0 for an empty file).
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
  std::uint32_t width_ = 0, height_ = 0;
};

// The reader of JPEG files: JpegImage::Load, then the rows decoded straight into the wallpaper
// bitmap (whole first where the picture is to be turned upright); decoded whole at a DCT scale
// for a composed bitmap's smaller place (LoadedPicture::WholeAtLeast). The header: the first frame
// header's (SOFn) size, found as libjpeg finds its markers, and ExifOrientation of the bytes.
const PictureReader& JpegReader();

}  // namespace wallpaper
