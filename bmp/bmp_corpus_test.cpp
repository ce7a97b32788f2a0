// Every file of the BMP Suite: how it is read, and that what is read is written back by the
// rules, without ever allocating much more than the file or its pixels need.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <string>

#include "bmp/bmp.h"
#include "bmp/testing/bmp_builder.h"
#include "bmp/testing/memory_file.h"
#include "bmp/testing/recording_files.h"
#include "base/failure.h"

// The largest single allocation since the last reset, over the whole test program.
namespace {
std::atomic<std::size_t> largest_allocation{0};
}

// Replacements of the global allocation functions, which pair malloc and free themselves.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  std::size_t seen = largest_allocation.load(std::memory_order_relaxed);
  while (n > seen && !largest_allocation.compare_exchange_weak(seen, n)) {
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace bmp {
namespace {

using namespace bmp::testing;
namespace fs = std::filesystem;

enum class Result { kReads, kReadError, kInvalid };

// Everything not listed reads.
const std::map<std::string, Result> kRefused = {
    // Not run-length, bit-field or plain RGB data: JPEG, PNG, OS/2 Huffman and RLE24 data,
    // and the alpha bit fields of Windows CE.
    {"q/rgb24jpeg.bmp", Result::kInvalid},
    {"q/rgb24png.bmp", Result::kInvalid},
    {"q/pal1huffmsb.bmp", Result::kInvalid},
    {"q/rgb24rle24.bmp", Result::kInvalid},
    {"q/rgba32abf.bmp", Result::kInvalid},
    // 2 and 64 bits per pixel.
    {"q/pal2.bmp", Result::kInvalid},
    {"q/pal2color.bmp", Result::kInvalid},
    {"q/rgba64.bmp", Result::kInvalid},
    {"b/badbitcount.bmp", Result::kInvalid},
    {"b/badheadersize.bmp", Result::kInvalid},  // 66 bytes
    {"b/badplanes.bmp", Result::kInvalid},
    {"b/badwidth.bmp", Result::kInvalid},   // negative
    {"b/reallybig.bmp", Result::kInvalid},  // 3000000 x 2000000 pixels in 24 KB
    {"b/rletopdown.bmp", Result::kInvalid},
    {"b/badpalettesize.bmp", Result::kReadError},  // the table would run past the end
    {"x/ba-bm.bmp", Result::kInvalid},             // "BA", a bitmap array
};

Bytes Load(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where the written file's pixel data start, from the parts the bitmap has.
std::size_t WrittenPixelStart(const Bitmap& b) {
  if (b.header_kind == HeaderKind::kCore) {
    return 14 + 12 + (b.bit_count <= 8 ? std::size_t{3} << b.bit_count : 0);
  }
  return 14 + 40 + (b.compression == kBiBitfields ? 12 : 0) + 4 * b.colour_table.size();
}

void CheckWrittenBack(const std::string& name, const Bytes& source, const Bitmap& b) {
  const Bytes out = Written(b);
  if (b.retained) {
    EXPECT_EQ(out, source) << name << ": run-length files are written back byte for byte";
    return;
  }
  EXPECT_EQ(At32(out, 2), out.size()) << name;
  EXPECT_EQ(At32(out, 10), WrittenPixelStart(b)) << name;
  const Bitmap again = ReadBmp(out);
  EXPECT_EQ(again.header_kind, b.header_kind) << name;
  EXPECT_EQ(again.width, b.width) << name;
  EXPECT_EQ(again.height, b.height) << name;
  EXPECT_EQ(again.bit_count, b.bit_count) << name;
  EXPECT_EQ(again.compression, b.compression) << name;
  EXPECT_EQ(again.masks, b.masks) << name;
  EXPECT_EQ(again.colour_table, b.colour_table) << name;
  EXPECT_EQ(again.x_pels_per_meter, b.x_pels_per_meter) << name;
  EXPECT_EQ(again.y_pels_per_meter, b.y_pels_per_meter) << name;
  EXPECT_EQ(again.important_colours, b.important_colours) << name;
  EXPECT_EQ(again.pixels, b.pixels) << name;
  EXPECT_EQ(Written(again), out) << name;
}

TEST(BmpSuite, EveryFileReadsOrFailsAsListed) {
  const fs::path root = SOLVANE_BMPSUITE_DIR;
  ASSERT_TRUE(fs::is_directory(root)) << "no BMP Suite at " << root;
  int files = 0;
  for (const char* folder : {"g", "q", "b", "x"}) {
    for (const auto& entry : fs::directory_iterator(root / folder)) {
      if (entry.path().extension() != ".bmp") continue;
      ++files;
      const std::string name = std::string(folder) + "/" + entry.path().filename().string();
      const Bytes source = Load(entry.path());
      auto listed = kRefused.find(name);
      const Result expected = listed == kRefused.end() ? Result::kReads : listed->second;

      largest_allocation = 0;
      Result result = Result::kReads;
      Bitmap b;
      try {
        b = ReadBmp(source);
      } catch (const base::Failure& f) {
        if (f.kind() != base::FailureKind::kRead &&
            f.kind() != base::FailureKind::kInvalidGraphic) {
          throw;
        }
        result = f.kind() == base::FailureKind::kRead ? Result::kReadError : Result::kInvalid;
      }
      EXPECT_EQ(result, expected) << name;
      EXPECT_LE(largest_allocation.load(), std::max(source.size(), b.pixels.size()) + 4096) << name;
      if (result != Result::kReads) continue;
      ASSERT_FALSE(b.empty) << name;
      CheckWrittenBack(name, source, b);
      // In the good files the pixel data sit where the file header says.
      if (folder[0] == 'g' && !b.retained) {
        const std::size_t offset = At32(source, 10);
        const std::size_t n = std::min(b.pixels.size(), source.size() - offset);
        EXPECT_TRUE(std::equal(b.pixels.begin(), b.pixels.begin() + static_cast<long>(n),
                               source.begin() + static_cast<long>(offset)))
            << name;
      }
    }
  }
  EXPECT_GT(files, 0);
}

// Files whose header fields already have the values the writer gives them.
TEST(BmpSuite, ConsistentFilesAreWrittenBackByteForByte) {
  const fs::path root = SOLVANE_BMPSUITE_DIR;
  ASSERT_TRUE(fs::is_directory(root)) << "no BMP Suite at " << root;
  for (const char* name :
       {"g/pal1.bmp", "g/pal4.bmp", "g/pal8.bmp", "g/pal8os2.bmp", "g/rgb16.bmp", "g/rgb16-565.bmp",
        "g/rgb24.bmp", "g/rgb24pal.bmp", "g/rgb32bf.bmp", "g/pal8topdown.bmp"}) {
    const Bytes source = Load(root / name);
    EXPECT_EQ(Written(ReadBmp(source)), source) << name;
  }
}

}  // namespace
}  // namespace bmp
