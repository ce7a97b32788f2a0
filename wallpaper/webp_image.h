// WebP files, decoded with libwebp into the wallpaper bitmap.
#pragma once

#include "bmp/bitmap.h"
#include "platform/platform.h"
#include "wallpaper/picture_rows.h"
#include "wallpaper/reader.h"

namespace wallpaper {

// Reads the rest of the WebP file into memory and decodes it into a 24-bit bitmap: lossy or
// lossless, alpha composited over black; an animated file gives its first frame as it shows
// on the canvas. Its size (WebPGetFeatures) is checked against bmp::kMaxPixelBytes before
// decoding, also for the 4 bytes a pixel of a picture with alpha or an animation. Raises
// MemoryStreamError when the bytes cannot be held, ReadError when the file gives fewer bytes
// than its size, DecoderError "WebP エラー #%d" with libwebp's status when it refuses the
// file, OutOfResources when the pixel buffer cannot be had.
bmp::Bitmap ReadWebp(base::ReadableFile& file);

// The reader of WebP files: ReadWebp while the file is loaded, as for PNG. The header: the size
// of the VP8X chunk's canvas, or of the VP8 key frame or the VP8L picture, in a RIFF container
// or alone as libwebp also takes it.
const PictureReader& WebpReader();

}  // namespace wallpaper
