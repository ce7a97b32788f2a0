// In-memory files for tests of the BMP reader and writer: they record each operation, and can
// claim another size than they hold, deliver fewer bytes, or refuse a write.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bmp/bmp.h"
#include "bmp/testing/bmp_builder.h"
#include "base/failure.h"
#include "base/files.h"

namespace bmp::testing {

// A file that can claim another size than it has, deliver fewer bytes than it holds, and
// records every read.
class MemorySource : public base::ReadableFile {
 public:
  explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}
  MemorySource(Bytes bytes, std::uint64_t claimed_size,
               std::size_t deliver_at_most = std::numeric_limits<std::size_t>::max())
      : bytes_(std::move(bytes)), size_(claimed_size), limit_(deliver_at_most) {}
  explicit MemorySource(const std::string& bytes) : MemorySource(FromString(bytes)) {}
  MemorySource(const std::string& bytes, std::uint64_t claimed_size)
      : MemorySource(FromString(bytes), claimed_size) {}

  std::uint64_t Size() override { return size_; }
  std::size_t Read(void* buffer, std::size_t n) override {
    reads.push_back({buffer, n});
    const std::size_t end = std::min(bytes_.size(), limit_);
    const std::size_t give = std::min(n, end - std::min(end, position_));
    if (give > 0) std::memcpy(buffer, bytes_.data() + position_, give);
    position_ += give;
    return give;
  }

  struct Call {
    const void* buffer;
    std::size_t n;
  };
  std::vector<Call> reads;

 private:
  Bytes bytes_;
  std::uint64_t size_;
  std::size_t limit_ = std::numeric_limits<std::size_t>::max();
  std::size_t position_ = 0;
};

// An output file in memory that records every write, sequential or positioned, and every
// SetSize; the write numbered refuse_at (from 0, SetSize not counted) is refused and stores
// nothing, as is every write after it.
class MemorySink : public base::WritableFile {
 public:
  static constexpr const char* kRefusal = "No space left on device";
  static constexpr std::uint64_t kSequential = ~std::uint64_t{0};

  explicit MemorySink(int refuse_at = -1) : refuse_at_(refuse_at) {}
  base::Status Write(const void* data, std::size_t n) override {
    if (!Allowed(kSequential, data, n)) return base::Status::Error(kRefusal);
    Store(next_, data, n);
    next_ += n;
    return {};
  }
  base::Status SetSize(std::uint64_t size) override {
    sizes.push_back(size);
    bytes.resize(static_cast<std::size_t>(size));
    return {};
  }
  base::Status WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    if (!Allowed(offset, data, n)) return base::Status::Error(kRefusal);
    if (offset > bytes.size() || n > bytes.size() - offset) {
      return base::Status::Error("write beyond the size set");
    }
    Store(static_cast<std::size_t>(offset), data, n);
    return {};
  }
  base::Status Commit() override { return {}; }

  struct Call {
    const void* data;
    std::size_t n;
    std::uint64_t offset = kSequential;  // where a WriteAt put it
  };
  std::vector<Call> writes;
  std::vector<std::uint64_t> sizes;
  Bytes bytes;

 private:
  bool Allowed(std::uint64_t offset, const void* data, std::size_t n) {
    writes.push_back({data, n, offset});
    return refuse_at_ < 0 || static_cast<int>(writes.size()) - 1 < refuse_at_;
  }
  void Store(std::size_t at, const void* data, std::size_t n) {
    if (bytes.size() < at + n) bytes.resize(at + n);
    if (n > 0) std::memcpy(bytes.data() + at, data, n);
  }

  int refuse_at_;
  std::size_t next_ = 0;
};

// The kind of the failure that step raises, or nothing when it raises none.
template <typename Step>
std::optional<base::FailureKind> FailureOf(Step step) {
  try {
    step();
  } catch (const base::Failure& failure) {
    return failure.kind();
  }
  return std::nullopt;
}

inline Bytes Written(const Bitmap& bitmap) {
  MemorySink sink;
  WriteBmp(bitmap, sink);
  return sink.bytes;
}

}  // namespace bmp::testing
