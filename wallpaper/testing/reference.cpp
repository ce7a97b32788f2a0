#include "wallpaper/testing/reference.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wallpaper::testing {

namespace fs = std::filesystem;

std::uint32_t U32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b.at(at + i));
  return v;
}

BmpParts ParseBmp(const std::string& b) {
  if (b.size() < 54 || b.substr(0, 2) != "BM" || U32(b, 14) != 40) {
    throw std::runtime_error("not a BMP with an info header");
  }
  BmpParts p;
  p.file_size = U32(b, 2);
  p.pixel_offset = U32(b, 10);
  p.width = static_cast<int>(U32(b, 18));
  p.height = static_cast<int>(U32(b, 22));
  p.bits = static_cast<std::uint8_t>(b[28]);
  p.compression = U32(b, 30);
  p.size_image = U32(b, 34);
  p.colours_used = U32(b, 46);
  std::uint32_t entries = p.colours_used;
  if (entries == 0 && p.bits <= 8) entries = 1u << p.bits;
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::size_t at = 54 + 4 * i;
    p.table.push_back({static_cast<std::uint8_t>(b.at(at)), static_cast<std::uint8_t>(b.at(at + 1)),
                       static_cast<std::uint8_t>(b.at(at + 2)),
                       static_cast<std::uint8_t>(b.at(at + 3))});
  }
  std::size_t n = bmp::Stride(p.width, static_cast<unsigned>(p.bits)) * p.height;
  if (b.size() < p.pixel_offset + n) throw std::runtime_error("BMP pixels cut short");
  p.pixels.assign(b.begin() + p.pixel_offset,
                  b.begin() + static_cast<std::ptrdiff_t>(p.pixel_offset + n));
  return p;
}

BmpParts Djpeg(const std::string& jpeg, const std::string& options) {
  std::string tmpl = (fs::temp_directory_path() / "solvane-djpeg-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  const fs::path dir = tmpl, in = dir / "in.jpg", out = dir / "out.bmp";
  std::ofstream(in, std::ios::binary) << jpeg;
  const std::string command = "djpeg " + options + " -bmp -outfile '" + out.string() + "' '" +
                              in.string() + "' 2>/dev/null";
  // Exit code 2: done, with warnings (a premature end of the data).
  const int status = std::system(command.c_str());
  std::ostringstream s;
  s << std::ifstream(out, std::ios::binary).rdbuf();
  fs::remove_all(dir);
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2)) {
    throw std::runtime_error("djpeg failed: " + command);
  }
  return ParseBmp(s.str());
}

std::vector<std::uint8_t> Row(const BmpParts& bmp, int y) {
  const std::size_t stride = bmp::Stride(bmp.width, static_cast<unsigned>(bmp.bits));
  const std::size_t used = static_cast<std::size_t>(bmp.width) * bmp.bits / 8;
  auto begin = bmp.pixels.begin() + static_cast<std::ptrdiff_t>(y * stride);
  return {begin, begin + static_cast<std::ptrdiff_t>(used)};
}

}  // namespace wallpaper::testing
