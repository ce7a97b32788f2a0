// JPEG XL files, decoded with libjxl into the wallpaper bitmap.
#pragma once

#include "bmp/bitmap.h"
#include "platform/platform.h"
#include "wallpaper/picture_rows.h"
#include "wallpaper/reader.h"

namespace wallpaper {

// Reads the file into memory (a bare codestream or the box container) and decodes
// it with libjxl into a 24-bit bitmap: the 8-bit RGB output of libjxl's own colour handling
// (the picture's colour space where libjxl renders it, as djxl does), a grey picture as RGB,
// computed by libjxl's portable code so that every machine gives the same bytes;
// an animation's first frame; the orientation of its header applied, as djxl applies it (an
// Exif box is not read); alpha composited over black. Its size, turned as shown, is checked
// against bmp::kMaxPixelBytes before decoding, at 4 bytes a pixel for a picture with alpha.
// Raises MemoryStreamError when the bytes cannot be held, ReadError when the file gives fewer
// bytes than its size, DecoderError "JPEG XL エラー #%d" with libjxl's status when it refuses
// the file or the file ends before its first frame, OutOfResources when the pixel buffer
// cannot be had.
bmp::Bitmap ReadJxl(base::ReadableFile& file);

// The reader of JPEG XL files: ReadJxl while the file is loaded. The header: the size in the
// codestream's first bytes (a bare codestream, or the first jxlc or jxlp box of the container),
// turned by the orientation of its image header, as the picture is decoded; the orientation
// itself is left at 0, libjxl having applied it.
const PictureReader& JxlReader();

}  // namespace wallpaper
