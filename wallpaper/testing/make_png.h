// PNG fixtures of any size made in memory (their pixels deflated in stored blocks), for the tests
// of both builds: a picture tall enough for several batches of rows, cut or damaged where a test
// wants it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wallpaper::testing {

struct PngRequest {
  std::uint32_t width = 3;
  std::uint32_t height = 2;
  // 2: 8-bit red, green, blue; 3: 8-bit palette indices, into palette.
  int colour_type = 2;
  std::vector<std::uint8_t> palette{};  // red, green, blue of each entry
  // The samples of each row, top row first; empty: PngSample's values (for a palette, red's
  // modulo the entries).
  std::vector<std::uint8_t> samples{};
};

// Row y, pixel x: samples from a pattern of both.
inline std::uint8_t PngSample(std::uint32_t x, std::uint32_t y, int channel) {
  return static_cast<std::uint8_t>(x * (3 + channel) + y * (5 - channel) + (x ^ y));
}

inline std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

inline std::string PngChunk(const std::string& type, const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : type + data) {
    crc ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return Be32(static_cast<std::uint32_t>(data.size())) + type + data + Be32(~crc);
}

// The picture, its rows unfiltered.
inline std::string MakePng(const PngRequest& r) {
  const bool indexed = r.colour_type == 3;
  const std::uint32_t entries = static_cast<std::uint32_t>(r.palette.size() / 3);
  std::string raw;
  const std::size_t row_bytes = std::size_t{r.width} * (indexed ? 1 : 3);
  for (std::uint32_t y = 0; y < r.height; ++y) {
    raw += '\0';  // filter: none
    if (!r.samples.empty()) {
      raw.append(r.samples.begin() + static_cast<std::ptrdiff_t>(y * row_bytes),
                 r.samples.begin() + static_cast<std::ptrdiff_t>((y + 1) * row_bytes));
      continue;
    }
    for (std::uint32_t x = 0; x < r.width; ++x) {
      if (indexed) {
        raw += static_cast<char>(PngSample(x, y, 0) % (entries == 0 ? 1 : entries));
      } else {
        for (int c = 0; c < 3; ++c) raw += static_cast<char>(PngSample(x, y, c));
      }
    }
  }
  // zlib's header, stored blocks of up to 65535 bytes, Adler-32.
  std::string z = "\x78\x01";
  std::uint32_t a = 1, b = 0;
  for (unsigned char ch : raw) {
    a = (a + ch) % 65521;
    b = (b + a) % 65521;
  }
  for (std::size_t at = 0; at == 0 || at < raw.size(); at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    z += static_cast<char>(at + n >= raw.size() ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z += raw.substr(at, n);
  }
  z += Be32(b << 16 | a);
  const std::string ihdr = Be32(r.width) + Be32(r.height) + '\x08' +
                           static_cast<char>(r.colour_type) + std::string(3, '\0');
  std::string png = "\x89PNG\r\n\x1a\n";
  png += PngChunk("IHDR", ihdr);
  if (indexed) png += PngChunk("PLTE", std::string(r.palette.begin(), r.palette.end()));
  png += PngChunk("IDAT", z);
  png += PngChunk("IEND", "");
  return png;
}

}  // namespace wallpaper::testing
