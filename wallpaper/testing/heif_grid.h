// A grid HEIC, as phones store their photos: tiles that heif-enc codes one by one, put together
// in one file under a grid image item that crops them to its size. For the tests of the Linux
// build (heif-enc and ImageMagick run as processes).
#pragma once

#include <string>

namespace wallpaper::testing {

// The picture ImageMagick draws from its arguments ("-size 128x128 gradient:red-blue"), cut
// into columns x rows tiles of 64 x 64 pixels, each coded by heif-enc; the grid shows
// width x height of them (at most the tiles' own size).
std::string GridHeic(const std::string& picture, int columns, int rows, int width, int height);

}  // namespace wallpaper::testing
