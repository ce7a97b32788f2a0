// JPEG fixtures made with libjpeg in memory, so that no picture file is kept in the source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wallpaper::testing {

// How the file stores its components.
enum class Stored {
  kYCbCr,          // 3 components, JFIF, 2x2 chroma subsampling
  kRgbAdobe,       // 3 components as RGB, Adobe marker with transform 0, no JFIF
  kRgbPlain,       // 3 components as RGB, neither marker: only the component ids say so
  kGrey,           // 1 component
  kCmykAdobe,      // 4 components as given, Adobe marker (transform 0)
  kCmykPlain,      // 4 components as given, no marker
  kYcck,           // 4 components given as CMYK, stored as YCCK (Adobe transform 2)
  kTwoComponents,  // 2 components of no colour space
};

struct JpegRequest {
  int width = 3;
  int height = 2;
  Stored stored = Stored::kYCbCr;
  // Top row first, Components(stored) samples per pixel (RGB, grey or CMYK); empty: Pattern.
  std::vector<std::uint8_t> pixels{};
  bool progressive = false;
  int quality = 90;
};

int Components(Stored stored);

// A picture with gradients and edges in every component.
std::vector<std::uint8_t> Pattern(int width, int height, int components);

std::string MakeJpeg(const JpegRequest& request);

}  // namespace wallpaper::testing
