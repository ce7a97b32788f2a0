// The wallpaper step on the in-memory platform, with wrapped file operations where a failure
// has to be made.
#include "wallpaper/wallpaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bmp/memory_file.h"
#include "bmp/row_writer.h"
#include "bmp/testing/bmp_builder.h"
#include "base/failure.h"
#include "platform/memory/memory_platform.h"
#include "platform/testing/wrappers.h"
#include "wallpaper/compose.h"
#include "wallpaper/jpeg_image.h"
#include "wallpaper/orientation.h"
#include "wallpaper/picture_rows.h"
#include "wallpaper/testing/exif.h"
#include "wallpaper/testing/make_jpeg.h"
#include "wallpaper/testing/make_png.h"
#include "wallpaper/testing/tiny_pictures.h"

namespace {

namespace pt = platform::testing;
using bmp::testing::ParseBmp;
using base::FailureKind;
using wallpaper::testing::kTinyAlphaPng;
using wallpaper::testing::kTinyPng;
using wallpaper::testing::kTinyWebp;
using wallpaper::testing::MakeJpeg;
using wallpaper::testing::MakePng;

TEST(Extension, TextAfterTheLastDotOfTheName) {
  struct Case {
    const char* path;
    const char* extension;
  } cases[] = {
      {"/pictures/photo.jpg", "jpg"},
      {"/pictures/Photo.JPEG", "JPEG"},
      {"/pictures/archive.tar.Bmp", "Bmp"},
      {"/pictures/no extension", ""},
      {"/pictures.d/photo", ""},
      {"/pictures/photo.", ""},
      {"/pictures/photo.jpg:stream", ""},
      {"/pictures/.jpg", "jpg"},
  };
  for (const Case& c : cases) {
    // The separator of the system the test runs on.
    std::string path = c.path;
    for (char& ch : path) {
      if (ch == '/') ch = platform::kPathSeparator;
    }
    EXPECT_EQ(wallpaper::Extension(path), c.extension) << c.path;
  }
}

// A wallpaper that a step which fails must leave as it is.
const std::string kPrevious = "the previous wallpaper";
constexpr const char* kRefusal = "refused by the test";

// Writes: refuses the write numbered refuse_from (from 1, sequential and positioned ones
// counted alike) and every later one, or refuses to commit.
class FaultyWritable : public base::WritableFile {
 public:
  FaultyWritable(std::unique_ptr<base::WritableFile> target, int refuse_from, bool commit,
                 int& writes)
      : target_(std::move(target)), refuse_from_(refuse_from), commit_(commit), writes_(writes) {}
  base::Status Write(const void* data, std::size_t n) override {
    if (++writes_ >= refuse_from_) return base::Status::Error(kRefusal);
    return target_->Write(data, n);
  }
  base::Status SetSize(std::uint64_t size) override { return target_->SetSize(size); }
  base::Status WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    if (++writes_ >= refuse_from_) return base::Status::Error(kRefusal);
    return target_->WriteAt(offset, data, n);
  }
  base::Status Commit() override {
    if (!commit_) return base::Status::Error(kRefusal);
    return target_->Commit();
  }

 private:
  std::unique_ptr<base::WritableFile> target_;
  int refuse_from_;
  bool commit_;
  int& writes_;
};

class FaultyFiles : public pt::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  base::Status CreateReplacement(const std::string& path,
                                     std::unique_ptr<base::WritableFile>* file) override {
    std::unique_ptr<base::WritableFile> real;
    base::Status status = FileSystemWrapper::CreateReplacement(path, &real);
    if (!status.ok()) return status;
    writes = 0;
    ++created;
    *file = std::make_unique<FaultyWritable>(std::move(real), refuse_from, commit, writes);
    return status;
  }
  int refuse_from = 1 << 30;
  bool commit = true;
  int writes = 0;  // made to the last file created, refused ones included
  int created = 0;
};

class WallpaperStep : public ::testing::Test {
 protected:
  WallpaperStep() : save_(memory_.folder() + "Solvane Wallpaper.bmp") {}

  std::string Path(const std::string& name) const { return memory_.folder() + name; }
  std::string Saved() const { return memory_.File(save_).value_or("<no file>"); }

  // The picture file, under its name, turned into the wallpaper bitmap.
  void Run(const std::string& name, const std::string& bytes, int display_bits = 24) {
    memory_.AddFile(Path(name), bytes);
    Step(Path(name), save_, display_bits);
  }
  void Step(const std::string& image, const std::string& save, int display_bits = 24) {
    wallpaper::WriteWallpaperBitmap(files_, memory_.platform().text, display_bits, image, save);
  }
  // The failure a step raises.
  static base::Failure FailureOf(const std::function<void()>& step) {
    try {
      step();
    } catch (const base::Failure& failure) {
      return failure;
    }
    return base::Failure(FailureKind::kGeneral, "no failure");
  }

  platform::memory::MemoryPlatform memory_;
  std::string save_;
  FaultyFiles files_{memory_.platform().files};
};

TEST_F(WallpaperStep, UnknownExtensionIsAnInvalidPicture) {
  const std::string jpeg = MakeJpeg({});
  for (const char* name : {"photo.gif", "photo.wmf", "photo.ico", "photo.jpg.txt", "photo"}) {
    SCOPED_TRACE(name);
    memory_.AddFile(save_, kPrevious);
    Run(name, jpeg);
    EXPECT_EQ(Saved(), "");
    memory_.RemoveFile(Path(name));
  }
  // Refused by its name alone: the file is not even opened.
  memory_.AddFile(save_, kPrevious);
  Step(Path("missing.gif"), save_);
  EXPECT_EQ(Saved(), "");
}

TEST_F(WallpaperStep, UnknownExtensionFailure) {
  const base::Failure f = wallpaper::UnknownExtension("gif");
  EXPECT_EQ(f.kind(), FailureKind::kInvalidGraphic);
  EXPECT_TRUE(f.IsInvalidPicture());
  EXPECT_EQ(f.message(), "拡張子 .gif の画像形式は処理できません");
  EXPECT_EQ(f.reason(), "");
}

TEST_F(WallpaperStep, DisplayOfEightBitsOrFewerQuantizesEveryJpeg) {
  const std::string jpeg = MakeJpeg({.width = 40, .height = 30});
  struct Case {
    int display_bits;
    int bits;
  } cases[] = {{1, 8}, {4, 8}, {8, 8}, {15, 24}, {16, 24}, {24, 24}, {32, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display_bits);
    Run("photo.jpg", jpeg, c.display_bits);
    bmp::testing::BmpParts bmp = ParseBmp(Saved());
    EXPECT_EQ(bmp.bits, c.bits);
    if (c.bits == 8) {
      EXPECT_EQ(bmp.colours_used, 256u);
      EXPECT_EQ(bmp.pixel_offset, 1078u);
      for (std::size_t i = 0; i < bmp.pixels.size(); ++i) {
        ASSERT_LT(bmp.pixels[i], 236) << "at most 236 colours are used";
      }
    }
  }
}

TEST_F(WallpaperStep, FailuresNameTheirFile) {
  const std::string jpeg = MakeJpeg({});
  for (const char* name : {"gone.jpg", "gone.BMP"}) {
    memory_.AddFile(save_, kPrevious);
    const std::string path = Path(name);
    const base::Failure f = FailureOf([&] { Step(path, save_); });
    EXPECT_EQ(f.kind(), FailureKind::kFileOpen);
    EXPECT_EQ(f.message(), "ファイル " + path + " は開けません");
    EXPECT_EQ(f.reason(), "No such file");  // the file system's own words
    EXPECT_EQ(Saved(), kPrevious);
  }
  const std::string nowhere = Path("no such folder") + platform::kPathSeparator + "w.bmp";
  memory_.AddFile(Path("photo.jpg"), jpeg);
  const base::Failure f = FailureOf([&] { Step(Path("photo.jpg"), nowhere); });
  EXPECT_EQ(f.kind(), FailureKind::kFileCreate);
  EXPECT_EQ(f.message(), "ファイル " + nowhere + " を作成できません");
  EXPECT_EQ(f.reason(), "No such folder");
  EXPECT_FALSE(memory_.HasFile(nowhere));
}

// A picture of several batches of rows: every write of it, the headers' and each batch's, is
// refused in turn, in colour and quantized, and a BMP source's whole writes too.
TEST_F(WallpaperStep, WriteRefusedAtAnyRowLeavesThePreviousWallpaper) {
  const std::size_t batch = bmp::RowWriter::kMaxBatchRows;
  const auto height = static_cast<int>(2 * batch + 22);
  const std::string jpeg = MakeJpeg({.width = 9, .height = height});
  bmp::testing::BmpFile bmp_file;
  bmp_file.width = 9;
  bmp_file.height = 5;
  bmp_file.pixels = bmp::testing::Pattern(static_cast<std::size_t>(bmp::Stride(9, 24) * 5));
  const std::string bmp_bytes = bmp_file.BuildString();
  const std::string png = MakePng({.width = 9, .height = static_cast<std::uint32_t>(height)});
  struct Case {
    const char* name;
    std::string bytes;
    int display_bits;
    int writes;  // of a whole save
  } cases[] = {
      {"photo.jpg", jpeg, 24, 4},  // the headers, then three batches of rows
      {"photo.jpg", jpeg, 8, 4},
      {"picture.png", png, 24, 4},
      {"picture.bmp", bmp_bytes, 24, 3},  // file header, info header, pixel data
  };
  for (const Case& c : cases) {
    for (int refused = 1; refused <= c.writes; ++refused) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.display_bits) + " bits, write " +
                   std::to_string(refused) + " refused");
      memory_.AddFile(save_, kPrevious);
      memory_.AddFile(Path(c.name), c.bytes);
      const std::vector<std::string> before = memory_.Files();
      files_.refuse_from = refused;
      const base::Failure f = FailureOf([&] { Step(Path(c.name), save_, c.display_bits); });
      EXPECT_EQ(f.kind(), FailureKind::kWrite);
      EXPECT_EQ(f.message(), "ストリームへの書き込みエラー");
      EXPECT_EQ(f.reason(), kRefusal);
      EXPECT_EQ(files_.writes, refused);  // nothing is tried after a refusal
      EXPECT_EQ(Saved(), kPrevious);
      EXPECT_EQ(memory_.Files(), before);  // no new file left beside it
    }
    files_.refuse_from = c.writes + 1;
    Run(c.name, c.bytes, c.display_bits);
    EXPECT_EQ(files_.writes, c.writes) << c.name;
    EXPECT_NE(Saved(), kPrevious);
  }
}

TEST_F(WallpaperStep, RefusedReplacementLeavesThePreviousWallpaper) {
  memory_.AddFile(save_, kPrevious);
  files_.commit = false;
  const base::Failure f =
      FailureOf([&] { Run("photo.jpg", MakeJpeg({.width = 9, .height = 7})); });
  EXPECT_EQ(f.kind(), FailureKind::kFileCreate);
  EXPECT_EQ(f.message(), "ファイル " + save_ + " を作成できません");
  EXPECT_EQ(f.reason(), kRefusal);
  EXPECT_EQ(Saved(), kPrevious);
  EXPECT_EQ(memory_.Files().size(), 2u);
}

TEST_F(WallpaperStep, InvalidPictureStillReplacesTheWallpaper) {
  memory_.AddFile(save_, kPrevious);
  Run("photo.jpg", "not a JPEG file");
  EXPECT_EQ(Saved(), "");
  EXPECT_EQ(memory_.Files().size(), 2u);
}

// Only an invalid picture is got over, and only while it is loaded: libjpeg's refusal while
// decoding, and every other failure while loading, end the step.
TEST_F(WallpaperStep, OnlyInvalidPicturesAreAbsorbedAndOnlyWhileLoading) {
  std::string jpeg = MakeJpeg({.width = 32, .height = 32, .progressive = true});
  // The second scan's first component selector names no component of the frame.
  const std::size_t second = jpeg.find("\xFF\xDA", jpeg.find("\xFF\xDA") + 2);
  ASSERT_NE(second, std::string::npos);
  jpeg[second + 5] = 0x77;
  memory_.AddFile(save_, kPrevious);
  const base::Failure decoding = FailureOf([&] { Run("later.jpg", jpeg); });
  EXPECT_EQ(decoding.kind(), FailureKind::kJpeg);
  EXPECT_EQ(Saved(), kPrevious);

  // A BMP file cut inside its header fails to read.
  memory_.AddFile(save_, kPrevious);
  const base::Failure cut = FailureOf([&] { Run("cut.bmp", "BM"); });
  EXPECT_EQ(cut.kind(), FailureKind::kRead);
  EXPECT_EQ(Saved(), kPrevious);
}

// Blue, green, red rows, bottom first, each padded to 12 bytes.
std::string Pixels(std::initializer_list<int> bottom, std::initializer_list<int> top) {
  std::string out;
  for (const auto& row : {bottom, top}) {
    for (int v : row) out += static_cast<char>(v);
    out.append(12 - row.size(), '\0');
  }
  return out;
}

TEST_F(WallpaperStep, PngAndWebpBecomeTwentyFourBitWallpapers) {
  const std::string opaque =
      Pixels({0, 0, 255, 0, 0, 255, 48, 32, 16}, {0, 0, 255, 128, 255, 0, 0, 0, 255});
  const struct {
    const char* name;
    std::string bytes;
    std::string pixels;
  } kCases[] = {
      {"tiny.png", kTinyPng, opaque},
      {"TINY.PNG", kTinyPng, opaque},
      {"tiny.webp", kTinyWebp, opaque},
      // Alpha composited over black, as pngtopnm -mix -background=black gives it.
      {"alpha.png", kTinyAlphaPng,
       Pixels({0, 0, 0, 0, 0, 85, 32, 21, 11}, {0, 0, 0, 43, 85, 0, 0, 0, 170})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Run(c.name, c.bytes);
    const bmp::testing::BmpParts bmp = ParseBmp(Saved());
    EXPECT_EQ(bmp.bits, 24);
    EXPECT_EQ(bmp.width, 3);
    EXPECT_EQ(bmp.height, 2);
    EXPECT_EQ(bmp.pixel_offset, 54u);
    EXPECT_EQ(std::string(bmp.pixels.begin(), bmp.pixels.end()), c.pixels);
    // On a screen of 256 colours or fewer: 8 bits, at most 236 colours, as for a JPEG.
    Run(c.name, c.bytes, 8);
    const bmp::testing::BmpParts eight = ParseBmp(Saved());
    EXPECT_EQ(eight.bits, 8);
    EXPECT_EQ(eight.colours_used, 256u);
    for (std::uint8_t p : eight.pixels) ASSERT_LT(p, 236);
  }
}

// The 1 x 1 PNG whose header claims width x height, its CRC made right.
std::string PngClaiming(std::uint32_t width, std::uint32_t height) {
  std::string png = kTinyPng;
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
  }
  std::uint32_t crc = 0xFFFFFFFFu;
  for (int i = 12; i < 29; ++i) {
    crc ^= static_cast<unsigned char>(png[i]);
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  crc = ~crc;
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

TEST_F(WallpaperStep, DamagedPngAndWebpGiveAnEmptyWallpaper) {
  std::string bad_crc = kTinyPng;
  bad_crc[40] ^= 0x01;  // inside the IDAT data: its CRC no longer holds
  std::string bad_webp = kTinyWebp;
  bad_webp[30] ^= 0x5A;
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"empty.png", ""},
      {"empty.webp", ""},
      {"signature only.png", kTinyPng.substr(0, 8)},
      {"cut in the header.png", kTinyPng.substr(0, 20)},
      {"cut in the data.png", kTinyPng.substr(0, 50)},
      {"bad CRC.png", bad_crc},
      {"above the pixel bound.png", PngClaiming(1u << 20, 1u << 20)},
      {"above libspng's limit.png", PngClaiming((1u << 20) + 1, 1)},
      {"zero width.png", PngClaiming(0, 1)},
      {"a JPEG.png", MakeJpeg({})},
      {"cut.webp", kTinyWebp.substr(0, 30)},
      {"damaged.webp", bad_webp},
      {"a PNG.webp", kTinyPng},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    memory_.AddFile(save_, kPrevious);
    Run(c.name, c.bytes);
    EXPECT_EQ(Saved(), "");  // absorbed while loading: an empty wallpaper bitmap
  }
  // Every row there but the end chunk missing: the picture, as a JPEG without its end marker.
  Run("whole.png", kTinyPng);
  const std::string whole = Saved();
  Run("no end.png", kTinyPng.substr(0, kTinyPng.size() - 12));
  EXPECT_EQ(Saved(), whole);
}

// A PNG file found damaged once rows of it are written (cut in its pixels, or a byte of them
// changed, which its CRC tells at their end): the new file goes, and the wallpaper bitmap is the
// empty one of an invalid picture, as where the damage shows while loading. The palette
// picture's indices past its palette's end are black.
TEST_F(WallpaperStep, PngDamagedInItsRowsGivesAnEmptyWallpaper) {
  // More pixels than libspng reads at once (8 KiB), so that some rows are written first.
  const auto height = static_cast<std::uint32_t>(3 * bmp::RowWriter::kMaxBatchRows);
  for (const std::string& png :
       {MakePng({.width = 40, .height = height}),
        MakePng({.width = 120, .height = height, .colour_type = 3, .palette = {1, 2, 3, 4, 5, 6}})}) {
    Run("whole.png", png);
    EXPECT_EQ(ParseBmp(Saved()).height, static_cast<int>(height));
    std::string changed = png;
    changed[changed.size() - 40] ^= 0x10;  // in the last row's pixels
    for (const std::string& damaged : {png.substr(0, png.size() / 2), changed}) {
      memory_.AddFile(save_, kPrevious);
      memory_.AddFile(Path("damaged.png"), damaged);
      const std::vector<std::string> before = memory_.Files();
      files_.created = 0;
      Step(Path("damaged.png"), save_);
      EXPECT_EQ(Saved(), "");
      EXPECT_EQ(files_.created, 2);  // the one holding rows, dropped; the empty one
      EXPECT_EQ(memory_.Files(), before);
    }
  }
  // The colour of each index: entries 0 and 1 of the palette, then black.
  Run("palette.png", MakePng({.width = 4,
                              .height = 1,
                              .colour_type = 3,
                              .palette = {10, 20, 30, 40, 50, 60},
                              .samples = {0, 1, 2, 255}}));
  const bmp::testing::BmpParts b = ParseBmp(Saved());
  EXPECT_EQ(bmp::testing::Row(b, 0),
            (std::vector<std::uint8_t>{30, 20, 10, 60, 50, 40, 0, 0, 0, 0, 0, 0}));
}

// In a composed bitmap a PNG file damaged in its pixels leaves its rectangle black, as an
// invalid picture does; the other monitor's picture is drawn.
TEST_F(WallpaperStep, PngDamagedInItsRowsLeavesItsRectangleBlack) {
  const std::string png = MakePng({.width = 8, .height = 200});
  memory_.AddFile(Path("damaged.png"), png.substr(0, png.size() / 2));
  memory_.AddFile(Path("whole.png"), png);
  layout::MonitorLayout layout;
  layout.mode = layout::MonitorLayout::Mode::kComposed;
  layout.width = 16;
  layout.height = 200;
  layout.monitors = {{"A", {0, 0, 8, 200}}, {"B", {8, 0, 8, 200}}};
  const std::string images[] = {Path("damaged.png"), Path("whole.png")};
  wallpaper::WriteComposedBitmap(files_, memory_.platform().text, 24, layout, images, save_,
                                 layout::Placement::kCentre, false);
  const bmp::testing::BmpParts b = ParseBmp(Saved());
  ASSERT_EQ(b.width, 16);
  const std::vector<std::uint8_t> top = bmp::testing::Row(b, 199);
  EXPECT_EQ(std::vector<std::uint8_t>(top.begin(), top.begin() + 24),
            std::vector<std::uint8_t>(24, 0));
  EXPECT_EQ(top[24 + 2], wallpaper::testing::PngSample(0, 0, 0));  // red of the top left pixel
  EXPECT_EQ(top[24 + 1], wallpaper::testing::PngSample(0, 0, 1));
}

// A JPEG photo much larger than its place in a composed bitmap is decoded smaller, at a DCT
// scale: it lands where the photo at its own size lands (the same black beside a fit one), its
// colours a few steps from that one's; stored on its side and turned upright too.
TEST_F(WallpaperStep, ComposedJpegDecodedSmallerLandsAsAtItsOwnSize) {
  const int w = 240, h = 135;
  std::vector<std::uint8_t> smooth;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int v : {x, y, 255 - x / 4 - y / 2}) smooth.push_back(static_cast<std::uint8_t>(v));
    }
  }
  const std::string jpeg = MakeJpeg({.width = w, .height = h, .pixels = smooth});
  layout::MonitorLayout layout;
  layout.mode = layout::MonitorLayout::Mode::kComposed;
  layout.width = 100;
  layout.height = 61;
  layout.monitors = {{"A", {0, 0, 60, 61}}, {"B", {60, 0, 40, 50}}};
  for (const int orientation : {1, 3, 6, 8}) {
    const std::string photo =
        wallpaper::testing::WithSegment(jpeg, wallpaper::testing::ExifSegment(orientation, true));
    memory_.AddFile(Path("photo.jpg"), photo);
    for (const layout::Placement placement :
         {layout::Placement::kFit, layout::Placement::kFill, layout::Placement::kStretch}) {
      SCOPED_TRACE(std::to_string(orientation) + " " + layout::PlacementName(placement));
      const std::string images[] = {Path("photo.jpg"), Path("photo.jpg")};
      wallpaper::WriteComposedBitmap(files_, memory_.platform().text, 24, layout, images, save_,
                                     placement, true);
      const bmp::testing::BmpParts mine = ParseBmp(Saved());
      // The photo at its own size, placed on each monitor.
      bmp::MemoryFile file(std::span<const std::uint8_t>(
          reinterpret_cast<const std::uint8_t*>(photo.data()), photo.size()));
      const bmp::Bitmap whole =
          wallpaper::Upright(wallpaper::JpegImage::Load(file).Decode(false), orientation);
      bmp::Bitmap want = wallpaper::NewCanvas(layout.width, layout.height);
      for (const layout::Monitor& m : layout.monitors) {
        wallpaper::PlacePicture(whole, placement, m.rect, want);
      }
      ASSERT_EQ(mine.width, layout.width);
      ASSERT_EQ(mine.height, layout.height);
      int most = 0;
      for (int y = 0; y < layout.height; ++y) {
        const std::vector<std::uint8_t> row = bmp::testing::Row(mine, y);
        const std::uint8_t* other = want.pixels.data() + y * bmp::Stride(layout.width, 24);
        for (std::size_t i = 0; i < row.size(); i += 3) {
          const auto black = [](const std::uint8_t* p) {
            return p[0] == 0 && p[1] == 0 && p[2] == 0;
          };
          ASSERT_EQ(black(&row[i]), black(other + i)) << "row " << y << ", pixel " << i / 3;
          for (std::size_t k = i; k < i + 3; ++k)
            most = std::max(most, std::abs(row[k] - other[k]));
        }
      }
      EXPECT_LE(most, 6);
    }
  }
}

// Monitors drawn side by side keep their order: where rectangles overlap (mirrored monitors)
// the later picture covers the earlier; the failure raised is the first in monitor order, a
// decoding one before a later picture's missing file, and leaves the previous wallpaper.
TEST_F(WallpaperStep, ComposedMonitorsKeepTheirOrder) {
  memory_.AddFile(Path("red.bmp"), bmp::testing::Bmp24(4, 4, [](int, int) { return 0xFF0000u; }));
  memory_.AddFile(Path("blue.bmp"), bmp::testing::Bmp24(4, 4, [](int, int) { return 0x0000FFu; }));
  std::string later_scan = MakeJpeg({.width = 32, .height = 32, .progressive = true});
  later_scan[later_scan.find("\xFF\xDA", later_scan.find("\xFF\xDA") + 2) + 5] = 0x77;
  memory_.AddFile(Path("later.jpg"), later_scan);
  layout::MonitorLayout layout;
  layout.mode = layout::MonitorLayout::Mode::kComposed;
  layout.width = 6;
  layout.height = 4;
  layout.monitors = {{"A", {0, 0, 4, 4}}, {"B", {2, 0, 4, 4}}, {"C", {2, 0, 4, 4}}};
  const auto compose = [&](std::initializer_list<const char*> names) {
    std::vector<std::string> images;
    for (const char* name : names) images.push_back(Path(name));
    wallpaper::WriteComposedBitmap(files_, memory_.platform().text, 24, layout, images, save_,
                                   layout::Placement::kStretch, false);
  };
  compose({"red.bmp", "blue.bmp", "red.bmp"});
  EXPECT_EQ(bmp::testing::Row(ParseBmp(Saved()), 0),
            (std::vector<std::uint8_t>{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0,
                                       255}));
  compose({"red.bmp", "red.bmp", "blue.bmp"});
  EXPECT_EQ(bmp::testing::Row(ParseBmp(Saved()), 0),
            (std::vector<std::uint8_t>{0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255,
                                       0, 0}));
  memory_.AddFile(save_, kPrevious);
  EXPECT_EQ(FailureOf([&] {
              compose({"later.jpg", "gone.bmp", "red.bmp"});
            }).kind(),
            FailureKind::kJpeg);
  EXPECT_EQ(FailureOf([&] {
              compose({"red.bmp", "gone.bmp", "later.jpg"});
            }).kind(),
            FailureKind::kFileOpen);
  EXPECT_EQ(Saved(), kPrevious);
}

TEST_F(WallpaperStep, DecoderFailuresAreInvalidPictures) {
  const base::Failure f = wallpaper::DecoderError(wallpaper::messages::kPngError, 34, "why");
  EXPECT_EQ(f.kind(), FailureKind::kDecoder);
  EXPECT_TRUE(f.IsInvalidPicture());
  EXPECT_EQ(f.message(), "PNG エラー #34");
  EXPECT_EQ(f.reason(), "why");
  EXPECT_EQ(wallpaper::DecoderError(wallpaper::messages::kWebpError, 3).message(),
            "WebP エラー #3");
}

// Counts the bytes read from the files it opens.
class CountingReads : public pt::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  base::Status OpenForReading(const std::string& path,
                              std::unique_ptr<base::ReadableFile>* file) override {
    std::unique_ptr<base::ReadableFile> real;
    const base::Status opened = FileSystemWrapper::OpenForReading(path, &real);
    if (opened.ok()) *file = std::make_unique<Counted>(std::move(real), bytes);
    return opened;
  }
  std::size_t bytes = 0;

 private:
  class Counted : public base::ReadableFile {
   public:
    Counted(std::unique_ptr<base::ReadableFile> file, std::size_t& bytes)
        : file_(std::move(file)), bytes_(bytes) {}
    std::uint64_t Size() override { return file_->Size(); }
    std::size_t Read(void* buffer, std::size_t n) override {
      const std::size_t got = file_->Read(buffer, n);
      bytes_ += got;
      return got;
    }

   private:
    std::unique_ptr<base::ReadableFile> file_;
    std::size_t& bytes_;
  };
};

// A JPEG segment of its marker holding n bytes (at most 65533).
std::string Segment(std::uint8_t marker, std::size_t n) {
  const std::size_t length = n + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xff)} +
         std::string(n, 'x');
}

// The header of each format from the file's first bytes, however far into it the frame of a
// JPEG file lies, up to the bound; what holds none, or cannot be read, gives nothing.
TEST(ReadPictureHeader, TheSizeAndOrientationOfEachFormat) {
  using wallpaper::PictureHeader;
  using wallpaper::testing::ExifSegment;
  using wallpaper::testing::WithSegment;
  const std::string jpeg = MakeJpeg({.width = 7, .height = 5});
  // APP2 segments of 64 KiB each before the frame, as colour profiles are stored.
  std::string profiles;
  for (int i = 0; i < 4; ++i) profiles += Segment(0xE2, 65000);
  std::string too_far;
  for (int i = 0; i < 17; ++i) too_far += Segment(0xE2, 65000);
  const struct Case {
    const char* name;
    std::string bytes;
    std::optional<PictureHeader> header;
  } kCases[] = {
      {"a.bmp", bmp::testing::Bmp24(40, 30, [](int, int) { return 0x102030u; }),
       PictureHeader{40, 30, 0}},
      {"b.PNG", kTinyPng, PictureHeader{3, 2, 0}},
      {"c.webp", kTinyWebp, PictureHeader{3, 2, 0}},
      {"d.jpg", jpeg, PictureHeader{7, 5, 0}},
      {"turned.JPEG", WithSegment(jpeg, ExifSegment(6, true)), PictureHeader{7, 5, 6}},
      {"profiles.jpg", WithSegment(jpeg, profiles + ExifSegment(8, false)), PictureHeader{7, 5, 8}},
      {"too far.jpg", WithSegment(jpeg, too_far), std::nullopt},
      {"cut.jpg", jpeg.substr(0, 20), std::nullopt},
      {"not one.bmp", "not a picture", std::nullopt},
      {"a PNG.jpg", kTinyPng, std::nullopt},
      {"no reader.gif", "GIF89a", std::nullopt},
      {"no extension", kTinyPng, std::nullopt},
  };
  platform::memory::MemoryPlatform memory;
  CountingReads files(memory.platform().files);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    memory.AddFile(memory.folder() + c.name, c.bytes);
    files.bytes = 0;
    EXPECT_EQ(wallpaper::ReadPictureHeader(files, memory.platform().text, memory.folder() + c.name),
              c.header);
    EXPECT_LE(files.bytes, wallpaper::kMaxHeaderBytes);
    EXPECT_LE(files.bytes, c.bytes.size());
  }
  // A BMP file of 4 MB: its first 4 KiB alone.
  memory.AddFile(memory.folder() + "large.bmp",
                 bmp::testing::Bmp24(1200, 1100, [](int, int) { return 0u; }));
  files.bytes = 0;
  EXPECT_EQ(
      wallpaper::ReadPictureHeader(files, memory.platform().text, memory.folder() + "large.bmp"),
      (PictureHeader{1200, 1100, 0}));
  EXPECT_EQ(files.bytes, 4096u);
  EXPECT_EQ(
      wallpaper::ReadPictureHeader(files, memory.platform().text, memory.folder() + "gone.jpg"),
      std::nullopt);
}

TEST(ReadPictureHeader, OrientationsFiveToEightTurnTheShownSizeWhereUprightTurnsIt) {
  for (int orientation = 0; orientation <= 9; ++orientation) {
    SCOPED_TRACE(orientation);
    const wallpaper::PictureHeader header{300, 200, orientation};
    const bool quarter = orientation >= 5 && orientation <= 8;
    const wallpaper::ShownSize upright = wallpaper::ShownSizeOf(header, true);
    EXPECT_EQ(upright.width, quarter ? 200u : 300u);
    EXPECT_EQ(upright.height, quarter ? 300u : 200u);
    const wallpaper::ShownSize stored = wallpaper::ShownSizeOf(header, false);
    EXPECT_EQ(stored.width, 300u);
    EXPECT_EQ(stored.height, 200u);
  }
}

}  // namespace
