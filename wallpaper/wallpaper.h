// The wallpaper step of a run: the chosen picture file becomes the wallpaper bitmap.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace wallpaper {

// The text after the path's last ".", provided that no separator or ":" follows that ".";
// otherwise empty. Case as written.
std::string_view Extension(std::string_view path);

// Loads the picture at image_path by its extension (an invalid picture is absorbed and
// gives a 0-byte file), converts it to a bitmap (JPEG files decoded with libjpeg,
// quantized to 236 colours for grey files and for every file when display_bits <= 8) and
// replaces save_file with it as a BMP file. Every other failure propagates: EFOpenError,
// EReadError, EStreamError and EOutOfResources from the picture, EJPEG from decoding,
// EFCreateError and EWriteError from saving. A failure leaves save_file as it was.
void WriteWallpaperBitmap(platform::Files& files, platform::Text& text, int display_bits,
                          const std::string& image_path, const std::string& save_file);

}  // namespace wallpaper
