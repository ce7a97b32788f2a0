// Where the fields of a BMP file sit: the 14-byte file header, then the info header in one of
// its sizes, the masks, the colour table and the pixel data. Shared by the reader, the writer
// and the tests that build files byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bmp {

inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiRle8 = 1;
inline constexpr std::uint32_t kBiRle4 = 2;
inline constexpr std::uint32_t kBiBitfields = 3;

// The file header (BITMAPFILEHEADER): "BM", the file's size, two reserved words and where the
// pixel data begin.
inline constexpr std::size_t kFileHeaderSize = 14;
inline constexpr std::string_view kFileType = "BM";
namespace file_header {
inline constexpr std::size_t kType = 0;
inline constexpr std::size_t kFileSize = 2;
inline constexpr std::size_t kReserved1 = 6;
inline constexpr std::size_t kReserved2 = 8;
inline constexpr std::size_t kPixelOffset = 10;
}  // namespace file_header

// Info header sizes: the OS/2 1.x core header, the OS/2 2.x short and full forms, the 40-byte
// header and its extensions (with masks, with the alpha mask, V4 and V5).
inline constexpr std::uint32_t kCoreHeaderSize = 12;
inline constexpr std::uint32_t kShortOs2HeaderSize = 16;
inline constexpr std::uint32_t kInfoHeaderSize = 40;
inline constexpr std::uint32_t kMaskHeaderSize = 52;
inline constexpr std::uint32_t kAlphaMaskHeaderSize = 56;
inline constexpr std::uint32_t kOs2HeaderSize = 64;
inline constexpr std::uint32_t kV4HeaderSize = 108;
inline constexpr std::uint32_t kV5HeaderSize = 124;
inline constexpr std::size_t kLargestHeaderSize = kV5HeaderSize;

// The core header (BITMAPCOREHEADER): 16-bit width and height.
namespace core_header {
inline constexpr std::size_t kSize = 0;
inline constexpr std::size_t kWidth = 4;
inline constexpr std::size_t kHeight = 6;
inline constexpr std::size_t kPlanes = 8;
inline constexpr std::size_t kBitCount = 10;
}  // namespace core_header

// The info header (BITMAPINFOHEADER) and the fields its longer forms add.
namespace info_header {
inline constexpr std::size_t kSize = 0;
inline constexpr std::size_t kWidth = 4;
inline constexpr std::size_t kHeight = 8;
inline constexpr std::size_t kPlanes = 12;
inline constexpr std::size_t kBitCount = 14;
inline constexpr std::size_t kCompression = 16;
inline constexpr std::size_t kSizeImage = 20;
inline constexpr std::size_t kXPelsPerMeter = 24;
inline constexpr std::size_t kYPelsPerMeter = 28;
inline constexpr std::size_t kColoursUsed = 32;
inline constexpr std::size_t kImportantColours = 36;
inline constexpr std::size_t kMasks = 40;            // red, green, blue: from 52 bytes on
inline constexpr std::size_t kAlphaMask = 52;        // from 56 bytes on
inline constexpr std::size_t kColourSpaceType = 56;  // from 108 bytes on
}  // namespace info_header

// Three 32-bit masks (red, green, blue), after a 40-byte header with bit fields.
inline constexpr std::size_t kMaskCount = 3;
inline constexpr std::size_t kMaskSize = 4;
inline constexpr std::size_t kMaskBytes = kMaskSize * kMaskCount;

// Pixels of up to 8 bits are indexes into the colour table.
inline constexpr unsigned kMaxIndexedBits = 8;

// Colour table entries: blue, green, red and a fourth byte; triples after a core header.
inline constexpr std::size_t kInfoEntrySize = 4;
inline constexpr std::size_t kCoreEntrySize = 3;
inline constexpr std::size_t kMaxTableEntries = 256;
namespace table_entry {
inline constexpr std::size_t kBlue = 0;
inline constexpr std::size_t kGreen = 1;
inline constexpr std::size_t kRed = 2;
inline constexpr std::size_t kReserved = 3;  // info headers only
}  // namespace table_entry

}  // namespace bmp
