// One reader for each picture format in the table of formats/picture_formats.h: how a file of
// the format is recognised by its header and what the header tells, how the file is loaded, and
// whether its rows go straight into the wallpaper bitmap or it is decoded whole first. The
// wallpaper step and the composer reach every format through FindReader alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/files.h"
#include "bmp/bitmap.h"
#include "bmp/row_writer.h"
#include "formats/picture_formats.h"

namespace wallpaper {

// What a picture file's first bytes tell without decoding it.
struct PictureHeader {
  std::uint32_t width = 0;  // as stored, before any turn
  std::uint32_t height = 0;
  int orientation = 0;  // the EXIF Orientation, 1 to 8; 0 when there is none

  friend bool operator==(const PictureHeader&, const PictureHeader&) = default;
};

// How a reader's pictures become the wallpaper bitmap.
enum class Decoding {
  kRows,   // row by row into the bitmap's file as they are decoded (bmp::RowWriter)
  kWhole,  // whole in memory, then written
};

// A picture decoded whole at a fraction of its own size: its pixels cover the picture at
// eighths / 8 of its size as stored, their sides rounded up.
struct ScaledPicture {
  bmp::Bitmap bitmap;
  int eighths = 8;
};

// A picture file as its reader loaded it, to be decoded once by one of the calls below.
class LoadedPicture {
 public:
  virtual ~LoadedPicture() = default;

  // The EXIF Orientation found while loading: 1 to 8, 0 when there is none.
  virtual int orientation() const { return 0; }
  // The size found while loading (a JPEG file's frame header), as stored; 0 x 0 where it is
  // known only once decoded.
  virtual PictureHeader header() const { return {}; }
  // The picture whole in memory, as stored (not turned). quantize_all: for a screen of 256
  // colours or fewer, where the format's pictures are brought to 236 colours.
  virtual bmp::Bitmap Whole(bool quantize_all) && = 0;
  // The picture whole as Whole(false) gives it, for a place of width x height pixels (as
  // stored, not turned): smaller where its reader decodes it smaller for less (a JPEG file by
  // libjpeg's DCT scaling), at the smallest such size that is at least width x height;
  // otherwise at its own size.
  virtual ScaledPicture WholeAtLeast(std::uint32_t width, std::uint32_t height) &&;
  // The rows into the file target opens, as they are decoded. Only the pictures of a reader of
  // Decoding::kRows have them; the others raise std::logic_error.
  virtual void Rows(bool quantize_all, bmp::RowTarget& target) &&;
  // Whether the decoding goes on with the loading: an invalid picture it raises is the one a run
  // gets over, as where the load raises it, and the rows written so far go (a PNG file, read
  // as far as its pixels while loaded). Otherwise a refusal while decoding ends the run's step
  // (libjpeg's, once the header has been read).
  virtual bool DecodingIsLoading() const { return false; }
};

struct PictureReader {
  formats::Decoder format;  // the table's rows that name it give its extensions
  Decoding decoding;
  // The header in the file's first bytes, as many as the caller has read; nullopt when they
  // hold no header of this format, one without a size, or end before the size. The size is in
  // a BMP file's first 54 bytes (26 for a core header), a PNG file's first 24 and a WebP
  // file's first 30; a JPEG file's after every segment before its frame header (the
  // Orientation, in one of them, as far as the bytes go). The sizes as the header declares
  // them: the decoder may still refuse the file.
  std::optional<PictureHeader> (*read_header)(std::span<const std::uint8_t> first_bytes);
  // Reads the file from its current position as far as the format is read before decoding:
  // all of it, and for a JPEG file its header too; a PNG file up to its pixels (every chunk
  // before them checked by libspng), the rest read as its rows are decoded; WebP files are
  // decoded whole here. The file stays open, unread by others, while the picture lives. What
  // it raises is what the run meets while the picture is loaded (an invalid picture is the
  // one the run gets over).
  std::unique_ptr<LoadedPicture> (*load)(base::ReadableFile& file);
};

// The reader of each format of the table.
const PictureReader& ReaderFor(formats::Decoder format);

// The reader of a file name extension given in lower case, or nullptr where the table names no
// format for it.
const PictureReader* FindReader(std::string_view lower_extension);

}  // namespace wallpaper
