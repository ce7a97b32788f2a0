// The picture formats the program reads: the one table of file name extensions and the format
// each selects, used by the image choice, the wallpaper step, the install script and the tests.
// Pure data, so that the image choice and the install script know the extensions without the
// picture libraries: the wallpaper step's reader of each format (wallpaper/reader.h) is
// registered by its Decoder.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

enum class Decoder { kBmp, kJpeg, kPng, kWebp, kHeif, kAvif, kJxl };

struct PictureFormat {
  std::string_view extension;  // lower case, without the dot
  Decoder decoder;
};

inline constexpr PictureFormat kPictureFormats[] = {
    {"bmp", Decoder::kBmp},   {"jpeg", Decoder::kJpeg}, {"jpg", Decoder::kJpeg},
    {"png", Decoder::kPng},   {"webp", Decoder::kWebp}, {"heic", Decoder::kHeif},
    {"heif", Decoder::kHeif}, {"avif", Decoder::kAvif}, {"jxl", Decoder::kJxl},
};

// The extensions searched when the settings name none, in the order of their passes.
inline constexpr std::string_view kDefaultExtensions[] = {"bmp", "jpg", "jpeg"};

// The format of an extension given in lower case, or nullptr.
const PictureFormat* FindPictureFormat(std::string_view lower_extension);

// An "Extensions" setting split into its words: blanks, commas or semicolons between them, a
// leading "*" and dots dropped (".png" and "*.png" are "png"), ASCII letters lower-cased; each word
// once, in the order first given.
std::vector<std::string> SplitExtensions(std::string_view text);

}  // namespace formats
