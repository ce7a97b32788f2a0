// What the fuzz targets share: files held in memory and a check that stops the fuzzer with a
// message when a property does not hold.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "bmp/testing/memory_file.h"
#include "platform/platform.h"

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace fuzz {

// A replacement file that keeps what is written to it.
using MemoryWritable = bmp::MemoryOutput;

// The input cut at its first line breaks: the first count lines, then the rest.
inline std::vector<std::string_view> Lines(std::string_view input, std::size_t count) {
  std::vector<std::string_view> parts;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t nl = input.find('\n');
    parts.push_back(input.substr(0, nl));
    input = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
  }
  parts.push_back(input);
  return parts;
}

}  // namespace fuzz
