// Files whose bytes are in memory: a picture held in memory read through the same code as one
// on disc, and a bitmap written row by row into memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "base/files.h"

namespace bmp {

class MemoryFile : public base::ReadableFile {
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

// Keeps what is written to it; Commit() does nothing.
class MemoryOutput : public base::WritableFile {
 public:
  base::Status Write(const void* data, std::size_t n) override {
    Store(next_, data, n);
    next_ += n;
    return {};
  }
  base::Status SetSize(std::uint64_t size) override {
    bytes.resize(static_cast<std::size_t>(size));
    return {};
  }
  base::Status WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    Store(static_cast<std::size_t>(offset), data, n);
    return {};
  }
  base::Status Commit() override { return {}; }

  std::vector<std::uint8_t> bytes;

 private:
  void Store(std::size_t at, const void* data, std::size_t n) {
    if (bytes.size() < at + n) bytes.resize(at + n);
    if (n > 0) std::memcpy(bytes.data() + at, data, n);
  }
  std::size_t next_ = 0;
};

}  // namespace bmp
