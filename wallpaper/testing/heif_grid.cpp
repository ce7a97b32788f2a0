#include "wallpaper/testing/heif_grid.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "wallpaper/testing/reference.h"

namespace wallpaper::testing {

namespace {

std::uint32_t Be(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<std::uint8_t>(b.at(at + i));
  return v;
}
std::string Be(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(v >> (8 * i));
  return out;
}
std::string Box(const std::string& type, const std::string& payload) {
  return Be(static_cast<std::uint32_t>(8 + payload.size()), 4) + type + payload;
}
// The payload of the first box of that type among the boxes in b[at, end).
std::string Child(const std::string& b, const std::string& type, std::size_t at = 0,
                  std::size_t end = std::string::npos) {
  end = std::min(end, b.size());
  while (at + 8 <= end) {
    const std::uint32_t size = Be(b, at, 4);
    if (size < 8 || at + size > end) break;
    if (b.compare(at + 4, 4, type) == 0) return b.substr(at + 8, size - 8);
    at += size;
  }
  throw std::runtime_error("no " + type + " box");
}

struct Tile {
  std::string hvcc;  // the whole hvcC property box
  std::string data;  // the coded picture
};

// The one image of a file heif-enc wrote for an even size: its hvcC and its data (iloc).
Tile TileOf(const std::string& heic) {
  const std::string meta = Child(heic, "meta").substr(4);
  const std::string ipco = Child(Child(meta, "iprp"), "ipco");
  const std::string hvcc = Child(ipco, "hvcC");
  const std::string iloc = Child(meta, "iloc");
  const int version = static_cast<std::uint8_t>(iloc[0]);
  const int offset_size = static_cast<std::uint8_t>(iloc[4]) >> 4;
  const int length_size = iloc[4] & 15;
  const int base_size = static_cast<std::uint8_t>(iloc[5]) >> 4;
  std::size_t at = 8;                    // past the item count: the first item
  at += 2 + (version >= 1 ? 2 : 0) + 2;  // its id, construction method, data reference
  const std::uint32_t base = base_size != 0 ? Be(iloc, at, base_size) : 0;
  at += base_size + 2;  // one extent
  const std::uint32_t offset = Be(iloc, at, offset_size);
  const std::uint32_t length = Be(iloc, at + offset_size, length_size);
  return {Box("hvcC", hvcc), heic.substr(base + offset, length)};
}

// A grid of columns x rows tiles of tile_side pixels, shown cropped to width x height.
std::string Grid(const std::vector<Tile>& tiles, int columns, int rows, int tile_side, int width,
                 int height) {
  const auto n = static_cast<std::uint32_t>(tiles.size());
  const std::uint32_t grid = n + 1;
  std::string iinf = Be(0, 4) + Be(n + 1, 2);
  std::string dimg = Be(grid, 2) + Be(n, 2);
  std::string ipco, ipma = Be(0, 4) + Be(n + 1, 4);
  std::string mdat;
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t i = 1; i <= n; ++i) {
    // Flag 1: hidden, a part of the grid only.
    iinf += Box("infe", "\x02" + Be(1, 3) + Be(i, 2) + Be(0, 2) + "hvc1" + std::string(1, '\0'));
    dimg += Be(i, 2);
    ipco += tiles[i - 1].hvcc;
    offsets.push_back(static_cast<std::uint32_t>(mdat.size()));
    mdat += tiles[i - 1].data;
  }
  iinf += Box("infe", "\x02" + Be(0, 3) + Be(grid, 2) + Be(0, 2) + "grid" + std::string(1, '\0'));
  const std::uint32_t tile_ispe = n + 1, grid_ispe = n + 2;
  ipco += Box("ispe", Be(0, 4) + Be(tile_side, 4) + Be(tile_side, 4));
  ipco += Box("ispe", Be(0, 4) + Be(width, 4) + Be(height, 4));
  for (std::uint32_t i = 1; i <= n; ++i) {
    ipma += Be(i, 2) + Be(2, 1) + Be(0x80 | i, 1) + Be(tile_ispe, 1);
  }
  ipma += Be(grid, 2) + Be(1, 1) + Be(grid_ispe, 1);
  const std::string idat =
      Be(0, 2) + Be(rows - 1, 1) + Be(columns - 1, 1) + Be(width, 2) + Be(height, 2);
  const std::string ftyp = Box("ftyp", "heic" + Be(0, 4) + "mif1heic");
  // The item locations (version 1: the grid's in idat), their offsets once the size of what
  // comes before the pictures is known: it does not depend on them.
  const auto meta_with = [&](std::uint32_t data_at) {
    std::string iloc = "\x01" + Be(0, 3) + "\x44" + std::string(1, '\0') + Be(n + 1, 2);
    for (std::uint32_t i = 1; i <= n; ++i) {
      iloc += Be(i, 2) + Be(0, 2) + Be(0, 2) + Be(1, 2) + Be(data_at + offsets[i - 1], 4) +
              Be(static_cast<std::uint32_t>(tiles[i - 1].data.size()), 4);
    }
    iloc += Be(grid, 2) + Be(1, 2) + Be(0, 2) + Be(1, 2) + Be(0, 4) + Be(8, 4);
    return Box("meta", Be(0, 4) + Box("hdlr", Be(0, 8) + "pict" + std::string(13, '\0')) +
                           Box("pitm", Be(0, 4) + Be(grid, 2)) + Box("iinf", iinf) +
                           Box("iref", Be(0, 4) + Box("dimg", dimg)) + Box("iloc", iloc) +
                           Box("idat", idat) + Box("iprp", Box("ipco", ipco) + Box("ipma", ipma)));
  };
  const auto data_at = static_cast<std::uint32_t>(ftyp.size() + meta_with(0).size() + 8);
  return ftyp + meta_with(data_at) + Box("mdat", mdat);
}

}  // namespace

std::string GridHeic(const std::string& picture, int columns, int rows, int width, int height) {
  std::vector<Tile> tiles;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const std::string crop =
          "-crop 64x64+" + std::to_string(c * 64) + "+" + std::to_string(r * 64) + " +repage";
      tiles.push_back(TileOf(ShellOutput(
          "convert " + picture + " " + crop +
          " -depth 8 -define png:color-type=2 '%/a.png' && "
          "heif-enc -q 85 '%/a.png' -o '%/out.heic' >/dev/null 2>&1 && cat '%/out.heic'")));
    }
  }
  return Grid(tiles, columns, rows, 64, width, height);
}

std::string WithFirstMeta(const std::string& heif, std::uint32_t width, std::uint32_t height) {
  const std::size_t meta_at = Be(heif, 0, 4);
  const std::string own = heif.substr(meta_at, Be(heif, meta_at, 4));
  if (own.substr(4, 4) != "meta") throw std::runtime_error("no meta box after the file type");
  std::string meta = own;
  for (std::size_t at = meta.find("ispe"); at != std::string::npos;
       at = meta.find("ispe", at + 4)) {
    meta.replace(at + 8, 8, Be(width, 4) + Be(height, 4));
  }
  return heif.substr(0, meta_at) + meta + heif.substr(meta_at + meta.size()) + own;
}

}  // namespace wallpaper::testing
