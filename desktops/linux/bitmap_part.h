// The part of a BMP file's picture that shows, read straight from the file: a bare X root
// that shows a centred picture larger than the screen reads the rows and columns on screen,
// not the whole picture.
#pragma once

#include <array>
#include <cstdint>

namespace desktops {

// A BMP file of uncompressed 24-bit pixels, or of 8-bit indexes into a colour table, its rows
// stored either way up.
struct BitmapPart {
  int fd = -1;  // not owned
  int width = 0, height = 0;
  bool top_down = false;
  unsigned bit_count = 0;                  // 24 or 8
  std::uint64_t pixels = 0;                // where the first stored row begins
  std::uint64_t stride = 0;                // bytes a stored row, padding included
  std::array<std::uint32_t, 256> table{};  // 0xRRGGBB; indexes past the file's table are black

  // Reads the w x h part of the picture whose top left corner is x, y (rows counted from the
  // top; within the picture) into out: each pixel as blue, green, red and a 0 byte, rows
  // out_stride bytes apart (at least 4 * w). false when the file ends before.
  bool Read(int x, int y, int w, int h, std::uint8_t* out, std::size_t out_stride) const;
  // Reads the w pixels of row y (from the top) that begin at x (within the picture) into out as
  // stored: blue, green, red for 24 bits, the index for 8. false when the file ends before.
  bool ReadStored(int x, int y, int w, std::uint8_t* out) const;
};

enum class BitmapHeaders {
  kRead,         // a BitmapPart can read it
  kOtherFormat,  // a BMP file of some other kind, or no BMP file: left to another reader
  kMalformed,    // a BitmapPart's kind whose sizes do not fit the file
};

// The headers of the BMP file open at fd, of file_size bytes; part->fd is fd.
BitmapHeaders ReadBitmapHeaders(int fd, std::uint64_t file_size, BitmapPart* part);

}  // namespace desktops
