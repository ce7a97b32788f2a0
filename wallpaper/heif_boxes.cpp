#include "wallpaper/heif_boxes.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace wallpaper {

namespace {

constexpr std::uint32_t Fourcc(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

std::uint32_t Be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
std::uint32_t Be32(const std::uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }

struct Box {
  std::uint32_t type = 0;
  std::span<const std::uint8_t> payload;
};

// The box at *at inside `in`, which moves *at past it; false where `in` ends inside it.
bool NextBox(std::span<const std::uint8_t> in, std::size_t* at, Box* box) {
  const std::size_t left = in.size() - *at;
  if (left < 8) return false;
  const std::uint8_t* p = in.data() + *at;
  std::uint64_t size = Be32(p);
  std::size_t header = 8;
  if (size == 1) {  // a 64-bit size follows the type
    if (left < 16) return false;
    size = std::uint64_t{Be32(p + 8)} << 32 | Be32(p + 12);
    header = 16;
  } else if (size == 0) {  // up to the end
    size = left;
  }
  if (size < header || size > left) return false;
  box->type = Be32(p + 4);
  box->payload = in.subspan(*at + header, static_cast<std::size_t>(size) - header);
  *at += static_cast<std::size_t>(size);
  return true;
}

// The first box of that type among those of `in`, as far as they are whole.
std::optional<Box> Find(std::span<const std::uint8_t> in, std::uint32_t type) {
  Box box;
  for (std::size_t at = 0; NextBox(in, &at, &box);) {
    if (box.type == type) return box;
  }
  return std::nullopt;
}

std::optional<HeifBrand> BrandOf(std::span<const std::uint8_t> ftyp) {
  if (ftyp.size() < 8) return std::nullopt;
  bool heif = false, avif = false;
  // The major brand, the minor version, then the compatible brands.
  for (std::size_t at = 0; at + 4 <= ftyp.size(); at += at == 0 ? 8 : 4) {
    const std::uint32_t brand = Be32(ftyp.data() + at);
    if (brand == Fourcc("avif") || brand == Fourcc("avis")) avif = true;
    if (brand == Fourcc("heic") || brand == Fourcc("heix") || brand == Fourcc("heim") ||
        brand == Fourcc("heis") || brand == Fourcc("hevc") || brand == Fourcc("hevx") ||
        brand == Fourcc("mif1") || brand == Fourcc("msf1")) {
      heif = true;
    }
  }
  if (avif) return HeifBrand::kAvif;
  if (heif) return HeifBrand::kHeif;
  return std::nullopt;
}

// The 1-based indexes into ipco of the properties that ipma gives the item, in their order, from
// its first entry for the item; false where the item has none.
bool PropertiesOf(std::span<const std::uint8_t> ipma, std::uint32_t item,
                  std::vector<std::uint32_t>* found) {
  if (ipma.size() < 8) return false;
  const unsigned version = ipma[0];
  const bool wide_index = (ipma[3] & 1) != 0;
  const std::uint32_t entries = Be32(ipma.data() + 4);
  std::size_t at = 8;
  for (std::uint32_t e = 0; e < entries; ++e) {
    const std::size_t id_bytes = version < 1 ? 2 : 4;
    if (ipma.size() - at < id_bytes + 1) return false;
    const std::uint32_t id = version < 1 ? Be16(&ipma[at]) : Be32(&ipma[at]);
    const unsigned count = ipma[at + id_bytes];
    at += id_bytes + 1;
    const std::size_t index_bytes = wide_index ? 2 : 1;
    if (ipma.size() - at < count * index_bytes) return false;
    for (unsigned i = 0; i < count && id == item; ++i) {
      const std::size_t p = at + i * index_bytes;
      found->push_back(wide_index ? Be16(&ipma[p]) & 0x7FFF : ipma[p] & 0x7Fu);
    }
    if (id == item) return true;
    at += count * index_bytes;
  }
  return false;
}

}  // namespace

std::optional<HeifPrimary> ReadHeifBoxes(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  Box ftyp;
  if (!NextBox(bytes, &at, &ftyp) || ftyp.type != Fourcc("ftyp")) return std::nullopt;
  const std::optional<HeifBrand> brand = BrandOf(ftyp.payload);
  if (!brand) return std::nullopt;
  // The first meta box; libheif takes the last one of the whole boxes.
  std::optional<Box> meta;
  bool another_meta = false;
  for (Box box; NextBox(bytes, &at, &box);) {
    if (box.type != Fourcc("meta")) continue;
    if (meta) {
      another_meta = true;
      break;
    }
    meta = box;
  }
  if (!meta || meta->payload.size() < 4) return std::nullopt;
  const std::span<const std::uint8_t> children = meta->payload.subspan(4);  // after its version
  const std::optional<Box> pitm = Find(children, Fourcc("pitm"));
  const std::optional<Box> iprp = Find(children, Fourcc("iprp"));
  if (!pitm || !iprp || pitm->payload.size() < 6) return std::nullopt;
  const std::span<const std::uint8_t> p = pitm->payload;
  const std::uint32_t primary = p[0] == 0 ? Be16(&p[4]) : p.size() < 8 ? 0 : Be32(&p[4]);
  const std::optional<Box> ipco = Find(iprp->payload, Fourcc("ipco"));
  if (!ipco) return std::nullopt;

  // The item's properties from the first entry for it in the ipma boxes, as libheif takes them;
  // its size as libheif gives it: the last ispe, turned by the irot boxes after it.
  std::vector<std::uint32_t> indexes;
  Box box;
  for (std::size_t i = 0; NextBox(iprp->payload, &i, &box);) {
    if (box.type == Fourcc("ipma") && PropertiesOf(box.payload, primary, &indexes)) break;
  }
  std::vector<Box> properties;
  for (std::size_t i = 0; NextBox(ipco->payload, &i, &box);) properties.push_back(box);
  HeifPrimary out{*brand};
  out.another_meta = another_meta;
  bool sized = false;
  for (std::uint32_t index : indexes) {
    if (index == 0 || index > properties.size()) continue;
    const Box& property = properties[index - 1];
    const std::span<const std::uint8_t> q = property.payload;
    if (property.type == Fourcc("ispe") && q.size() >= 12) {
      out.width = Be32(&q[4]);  // after its version and flags
      out.height = Be32(&q[8]);
      sized = true;
    } else if (property.type == Fourcc("irot") && !q.empty()) {
      out.quarter_turns = (out.quarter_turns + (q[0] & 3)) % 4;
      if (sized && (q[0] & 1) != 0) std::swap(out.width, out.height);
    } else if (property.type == Fourcc("imir")) {
      out.mirrored = true;
    } else if (property.type == Fourcc("clap")) {
      out.cropped = true;
    }
  }
  if (!sized || out.width == 0 || out.height == 0) return std::nullopt;
  return out;
}

}  // namespace wallpaper
