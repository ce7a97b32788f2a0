// A grid HEIC, as phones store their photos: tiles that heif-enc codes one by one, put together
// in one file under a grid image item that crops them to its size. For the tests of the Linux
// build (heif-enc and ImageMagick run as processes). And a HEIF file made to say two things.
#pragma once

#include <cstdint>
#include <string>

namespace wallpaper::testing {

// The picture ImageMagick draws from its arguments ("-size 128x128 gradient:red-blue"), cut
// into columns x rows tiles of 64 x 64 pixels, each coded by heif-enc; the grid shows
// width x height of them (at most the tiles' own size).
std::string GridHeic(const std::string& picture, int columns, int rows, int width, int height);

// The HEIF or AVIF file heif (ftyp, meta, mdat, as heif-enc and avifenc write them) with a copy
// of its meta box in the meta box's place, every size (ispe) in it width x height, and the file's
// own meta box after the rest, where libheif reads it: the picture libheif decodes is as before.
std::string WithFirstMeta(const std::string& heif, std::uint32_t width, std::uint32_t height);

}  // namespace wallpaper::testing
