// For tests: small BMP files built byte by byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace fixture {

// 0xRRGGBB of the pixel at x, y (y = 0 is the top row).
using Colour = std::function<std::uint32_t(int x, int y)>;

// A 24-bit, bottom-up, uncompressed BMP file.
inline std::string Bmp24(int w, int h, const Colour& colour) {
  auto put16 = [](std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8 & 0xff));
  };
  auto put32 = [&](std::string& s, std::uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
  };
  const std::uint32_t stride = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
  const std::uint32_t size = stride * static_cast<std::uint32_t>(h);
  std::string s = "BM";
  put32(s, 54 + size);
  put32(s, 0);
  put32(s, 54);
  put32(s, 40);
  put32(s, static_cast<std::uint32_t>(w));
  put32(s, static_cast<std::uint32_t>(h));
  put16(s, 1);
  put16(s, 24);
  put32(s, 0);
  put32(s, size);
  put32(s, 2835);
  put32(s, 2835);
  put32(s, 0);
  put32(s, 0);
  for (int y = h - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < w; ++x) {
      std::uint32_t c = colour(x, y);
      row.push_back(static_cast<char>(c & 0xff));
      row.push_back(static_cast<char>(c >> 8 & 0xff));
      row.push_back(static_cast<char>(c >> 16 & 0xff));
    }
    row.resize(stride, '\0');
    s += row;
  }
  return s;
}

}  // namespace fixture
