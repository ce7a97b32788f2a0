// ReadBmp of bytes held in memory, for the tests and the fuzz targets.
#pragma once

#include <cstdint>
#include <span>

#include "bmp/bitmap.h"
#include "bmp/bmp.h"
#include "bmp/memory_file.h"

namespace bmp {

inline Bitmap ReadBmp(std::span<const std::uint8_t> bytes) {
  MemoryFile file(bytes);
  return ReadBmp(file);
}

}  // namespace bmp
