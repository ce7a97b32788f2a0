// The wallpaper step of a run: the chosen picture file becomes the wallpaper bitmap.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "layout/layout.h"
#include "platform/platform.h"
#include "wallpaper/reader.h"

namespace wallpaper {

namespace messages {
inline constexpr std::string_view kUnknownExtension = "拡張子 .%s の画像形式は処理できません";
}  // namespace messages

// A picture file whose extension names no format this program reads: an invalid picture.
SOLVANE_THROW_SITE base::Failure UnknownExtension(std::string_view extension) {
  return base::Failure(base::FailureKind::kInvalidGraphic,
                       base::Substitute(messages::kUnknownExtension, extension));
}

// The text after the path's last ".", provided that no separator or ":" follows that ".";
// otherwise empty. Case as written.
std::string_view Extension(std::string_view path);

// The most of a picture file that ReadPictureHeader reads: beyond every segment that JPEG
// files hold before their frame header in practice (EXIF data with its thumbnail, colour
// profiles).
inline constexpr std::size_t kMaxHeaderBytes = std::size_t{1} << 20;

// The header of the picture file at path (its size as stored and its EXIF Orientation), read
// by the reader of its extension (FindReader) from the file's first bytes: 4 KiB, and where
// they hold none and the file goes on, up to 64 KiB, then up to kMaxHeaderBytes. nullopt for
// an extension without a reader, a file that cannot be opened or read, and no header in those
// bytes; never a failure.
std::optional<PictureHeader> ReadPictureHeader(base::FileSystem& files, platform::Text& text,
                                               const std::string& path);

// The size a picture of that header is shown at: turned a quarter (Orientation 5 to 8) where
// upright turns it.
struct ShownSize {
  std::uint32_t width = 0, height = 0;
};
ShownSize ShownSizeOf(const PictureHeader& header, bool upright);

// Loads the picture at image_path with the reader of its extension (FindReader; an invalid
// picture, JpegError included, is absorbed and gives a 0-byte file), converts it to a bitmap
// (JPEG files decoded with libjpeg, quantized to 236 colours for grey files and for every file
// when display_bits <= 8) and replaces save_file with it as a BMP file. Every other failure
// propagates: FileOpenError, ReadError, MemoryStreamError and OutOfResources from the picture,
// JpegError from decoding, FileCreateError and WriteError from saving. A failure leaves
// save_file as it was. upright: a JPEG file's pixels turned and mirrored as its EXIF
// Orientation says.
void WriteWallpaperBitmap(base::FileSystem& files, platform::Text& text, int display_bits,
                          const std::string& image_path, const std::string& save_file,
                          bool upright = false);

// One bitmap of layout.width x layout.height (ComposableSize) replaces save_file: the picture
// images[i] inside the rectangle of layout.monitors[i] as placement says (PlacePicture; span as
// fill), black outside every rectangle. The pictures are loaded one at a time, each whole, by
// the reader of their extension (FindReader), JPEG files upright as with upright above; an
// invalid picture (as above, one found so while it is loaded) leaves its rectangle black.
// Quantized to 236 colours when display_bits <= 8. Failures as for WriteWallpaperBitmap, and
// OutOfResources when the bitmap cannot be had.
void WriteComposedBitmap(base::FileSystem& files, platform::Text& text, int display_bits,
                         const layout::MonitorLayout& layout, std::span<const std::string> images,
                         const std::string& save_file, layout::Placement placement, bool upright);

}  // namespace wallpaper
