// A readable file whose bytes are already in memory: a picture held in memory read through
// the same code as one on disc.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/platform.h"

namespace bmp {

class MemoryFile : public platform::ReadableFile {
 public:
  explicit MemoryFile(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t Size() override { return bytes_.size(); }
  std::size_t Read(void* buffer, std::size_t n) override {
    n = std::min(n, bytes_.size() - position_);
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace bmp
