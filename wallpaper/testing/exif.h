// An EXIF APP1 segment put into a JPEG file, for the tests of photos stored on their side.
#pragma once

#include <cstdint>
#include <string>

namespace wallpaper::testing {

// The APP1 "Exif" segment of a TIFF header in that byte order whose first directory holds
// entries before the Orientation: (tag 0x010F Make, then 0x0112 SHORT 1 orientation).
inline std::string ExifSegment(int orientation, bool big_endian) {
  std::string tiff = big_endian ? "MM" : "II";
  auto u16 = [&](unsigned v) {
    if (big_endian) {
      tiff += static_cast<char>(v >> 8);
      tiff += static_cast<char>(v & 0xff);
    } else {
      tiff += static_cast<char>(v & 0xff);
      tiff += static_cast<char>(v >> 8);
    }
  };
  auto u32 = [&](std::uint32_t v) {
    if (big_endian) {
      u16(v >> 16);
      u16(v & 0xffff);
    } else {
      u16(v & 0xffff);
      u16(v >> 16);
    }
  };
  u16(42);
  u32(8);       // the first directory, right after the header
  u16(2);       // two entries
  u16(0x010F);  // Make: ASCII, 4 bytes, in the value field
  u16(2);
  u32(4);
  tiff += "Cam";
  tiff += '\0';
  u16(0x0112);  // Orientation: SHORT, 1
  u16(3);
  u32(1);
  u16(static_cast<unsigned>(orientation));
  u16(0);
  u32(0);  // no next directory
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  const std::size_t length = payload.size() + 2;
  return std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
         static_cast<char>(length & 0xff) + payload;
}

// The JPEG file with segment put right after its start marker.
inline std::string WithSegment(const std::string& jpeg, const std::string& segment) {
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

}  // namespace wallpaper::testing
