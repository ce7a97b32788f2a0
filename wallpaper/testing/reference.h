// What tests compare a wallpaper bitmap with: djpeg's BMP of a JPEG file (libjpeg's own
// program, Debian's libjpeg-turbo-progs), read back with the BMP builder's parser.
#pragma once

#include <string>

#include "bmp/testing/bmp_builder.h"

namespace wallpaper::testing {

using bmp::testing::BmpParts;
using bmp::testing::ParseBmp;
using bmp::testing::Row;
using bmp::testing::U32;

// djpeg's BMP of the JPEG bytes, with extra options ("-colors 236").
BmpParts Djpeg(const std::string& jpeg, const std::string& options = "");

}  // namespace wallpaper::testing
