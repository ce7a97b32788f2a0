// PNG and WebP pictures of 3 x 2 pixels kept as hex, for the tests of both builds.
#pragma once

#include <string>
#include <string_view>

namespace wallpaper::testing {

inline std::string FromHex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// Made by ImageMagick and cwebp: top row red, (0, 255, 128), red; bottom row red, red,
// (16, 32, 48). The one with alpha fades in from the left: 0, 85 and 170. The WebP file is
// lossless (VP8L).
inline const std::string kTinyPng = FromHex(
    "89504e470d0a1a0a0000000d49484452000000030000000208020000001216f14d0000001c4944415408d763f8"
    "cfc0c0f0bfe13f0303c37f0686ff0c0c020a0600457605dcec0806c20000000049454e44ae426082");
inline const std::string kTinyAlphaPng = FromHex(
    "89504e470d0a1a0a0000000d49484452000000030000000208060000009d74661a000000224944415408d763f8"
    "cfc0c0c0f0bf21f43f03c32a2606060686ff8c0d0c820a060c0062bf0660a7de388d0000000049454e44ae4260"
    "82");
inline const std::string kTinyWebp = FromHex(
    "5249464632000000574542505650384c260000002f024000001720104842d95f6a2d8140c290bfe4060b0452"
    "1cd228cf7fd8e486234044f43f04");

}  // namespace wallpaper::testing
