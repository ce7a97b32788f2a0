// The wallpaper bitmap a run leaves at SaveFile, and its exit code, for the one picture in
// the image folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "bmp/testing/bmp_builder.h"
#include "bmp/testing/memory_file.h"
#include "tests/e2e.h"
#include "wallpaper/testing/exif.h"
#include "wallpaper/testing/heif_grid.h"
#include "wallpaper/testing/make_jpeg.h"
#include "wallpaper/testing/reference.h"

namespace {

namespace fs = std::filesystem;
using e2e::IniText;
using e2e::ReadFile;
using e2e::WriteFile;
using wallpaper::testing::BmpParts;
using wallpaper::testing::Djpeg;
using wallpaper::testing::JpegRequest;
using wallpaper::testing::MakeJpeg;
using wallpaper::testing::ParseBmp;
using wallpaper::testing::Row;
using wallpaper::testing::Stored;

const std::string kRuntimeError = "Error: Runtime error 217 at ";
const std::string kPrevious = "the previous wallpaper";

// A 2 x 2 24-bit BMP whose header fields all match its content.
std::string SmallBmp() {
  bmp::testing::BmpFile f;
  f.width = f.height = 2;
  f.x_pels = f.y_pels = 2835;
  f.pixels = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0, 0x70, 0x80, 0x90, 0xa0, 0xb0, 0xc0, 0, 0};
  return f.BuildString();
}

// The same JPEG claiming another size in its baseline frame header.
std::string WithSize(std::string jpeg, unsigned width, unsigned height) {
  const std::size_t sof = jpeg.find("\xFF\xC0");
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height & 0xFF);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

// A progressive JPEG whose second scan names a component the frame lacks.
std::string BrokenLaterScan() {
  std::string jpeg = MakeJpeg({.width = 32, .height = 32, .progressive = true});
  const std::size_t first = jpeg.find("\xFF\xDA");
  jpeg[jpeg.find("\xFF\xDA", first + 2) + 5] = 0x77;
  return jpeg;
}

std::string Cut(const std::string& jpeg, double part) {
  return jpeg.substr(0, static_cast<std::size_t>(static_cast<double>(jpeg.size()) * part));
}

// Settings naming save as SaveFile and an image folder whose one picture is file.
void OnePicture(const e2e::Sandbox& box, const fs::path& save, const std::string& file,
                const std::string& bytes) {
  WriteFile(box.ini(), IniText(save.string(), box.folder() + "images", "0", "0"));
  fs::create_directory(box.dir() / "images");
  WriteFile(box.dir() / "images" / file, bytes);
}

// A run over one picture, its SaveFile holding the previous wallpaper.
e2e::Result RunOverPrevious(const e2e::Sandbox& box, const fs::path& save, const std::string& file,
                            const std::string& bytes) {
  OnePicture(box, save, file, bytes);
  WriteFile(save, kPrevious);
  return box.Run();
}

// The picture each file of the newer formats becomes, as its own decoder shows it.
std::string Encoded(const std::string& command, const std::string& extension,
                    const std::string& png) {
  return wallpaper::testing::ShellOutput(
      command + " >/dev/null 2>&1 && cat '%/out." + extension + "'", {{"in.png", png}});
}

// Every 4-byte field after "ispe" and its version, flags: the width and height a HEIF file's
// images declare, all of them set.
std::string WithIspe(std::string heif, std::uint32_t width, std::uint32_t height) {
  for (std::size_t at = heif.find("ispe"); at != std::string::npos;
       at = heif.find("ispe", at + 4)) {
    for (int i = 0; i < 4; ++i) {
      heif[at + 8 + i] = static_cast<char>(width >> (24 - 8 * i));
      heif[at + 12 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
  }
  return heif;
}

// Bytes of the file from at on turned to their complement: a damaged file.
std::string Damaged(std::string bytes, std::size_t at, std::size_t n) {
  for (std::size_t i = at; i < at + n && i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(~bytes[i]);
  return bytes;
}

// Takes the write bits off a folder: they refuse a new file there, also for root.
void DenyWrites(const fs::path& folder) {
  fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

enum class Outcome {
  kUnchanged,  // the run failed before the save stage
  kEmpty,      // an invalid picture: 0 bytes
  kSame,       // the source BMP, byte for byte
  kColour,     // 24 bits, djpeg's pixels
  kGrey,       // 8 bits, 236 grey levels, djpeg's pixels under -colors 236
};

TEST(WallpaperRun, PictureBecomesTheWallpaperBitmap) {
  const std::string colour = MakeJpeg({});  // 3 x 2
  const std::string grey = MakeJpeg({.stored = Stored::kGrey});
  const std::string bmp = SmallBmp();
  struct Case {
    const char* file;
    std::string bytes;
    int exit_code;
    Outcome outcome;
  } cases[] = {
      {"Photo.JPG", colour, 0, Outcome::kColour},
      {"Photo.Jpeg", colour, 0, Outcome::kColour},
      {"photo.jpeg", colour, 0, Outcome::kColour},
      {"Grey.jPg", grey, 0, Outcome::kGrey},
      {"Picture.BMP", bmp, 0, Outcome::kSame},
      {"Picture.bMp", bmp, 0, Outcome::kSame},
      {"jpeg named.bmp", colour, 0, Outcome::kEmpty},
      {"bitmap named.jpg", bmp, 0, Outcome::kEmpty},
      {"text.jpg", "Lorem ipsum", 0, Outcome::kEmpty},
      {"two components.jpg", MakeJpeg({.width = 8, .height = 8, .stored = Stored::kTwoComponents}),
       0, Outcome::kEmpty},
      {"empty.bmp", "", 0, Outcome::kEmpty},
      {"empty.jpg", "", 217, Outcome::kUnchanged},
      {"ten bytes.bmp", bmp.substr(0, 10), 217, Outcome::kUnchanged},
      {"later scan broken.jpg", BrokenLaterScan(), 217, Outcome::kUnchanged},
      {"declares 65500 x 65500.jpg", WithSize(MakeJpeg({.width = 16, .height = 16}), 65500, 65500),
       217, Outcome::kUnchanged},
      {"progressive.jpg", MakeJpeg({.width = 61, .height = 45, .progressive = true}), 0,
       Outcome::kColour},
      {"rgb with adobe marker.jpg",
       MakeJpeg({.width = 37, .height = 23, .stored = Stored::kRgbAdobe}), 0, Outcome::kColour},
      {"rgb without markers.jpg",
       MakeJpeg({.width = 37, .height = 23, .stored = Stored::kRgbPlain}), 0, Outcome::kColour},
      {"scan cut short.jpg", Cut(MakeJpeg({.width = 61, .height = 45}), 0.6), 0, Outcome::kColour},
      {"progressive scan cut short.jpg",
       Cut(MakeJpeg({.width = 61, .height = 45, .progressive = true}), 0.5), 0, Outcome::kColour},
      // djpeg takes CMYK as Adobe writes it, inverted; plain CMYK is checked in-process.
      {"adobe cmyk.jpg", MakeJpeg({.width = 29, .height = 17, .stored = Stored::kCmykAdobe}), 0,
       Outcome::kColour},
      {"ycck.jpg", MakeJpeg({.width = 29, .height = 17, .stored = Stored::kYcck}), 0,
       Outcome::kColour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    e2e::Sandbox box;
    const fs::path save = box.dir() / "wallpaper.bmp";
    e2e::Result r = RunOverPrevious(box, save, c.file, c.bytes);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, kRuntimeError.size()), c.exit_code == 0 ? "" : kRuntimeError);
    const std::string result = ReadFile(save);
    switch (c.outcome) {
      case Outcome::kUnchanged:
        EXPECT_EQ(result, kPrevious);
        break;
      case Outcome::kEmpty:
        EXPECT_EQ(result, "");
        break;
      case Outcome::kSame:
        EXPECT_EQ(result, c.bytes);
        break;
      case Outcome::kColour:
      case Outcome::kGrey: {
        const bool grey_bmp = c.outcome == Outcome::kGrey;
        const BmpParts mine = ParseBmp(result);
        const BmpParts theirs = Djpeg(c.bytes, grey_bmp ? "-colors 236" : "");
        const std::uint32_t table_bytes = grey_bmp ? 1024 : 0;
        const std::uint32_t stride =
            (static_cast<std::uint32_t>(mine.width) * (grey_bmp ? 8u : 24u) + 31) / 32 * 4;
        EXPECT_EQ(mine.bits, grey_bmp ? 8 : 24);
        EXPECT_EQ(mine.compression, 0u);
        EXPECT_EQ(mine.colours_used, grey_bmp ? 256u : 0u);
        EXPECT_EQ(mine.pixel_offset, 54 + table_bytes);
        EXPECT_EQ(mine.size_image, stride * static_cast<std::uint32_t>(mine.height));
        EXPECT_EQ(mine.file_size, result.size());
        EXPECT_EQ(result.size(), mine.pixel_offset + mine.size_image);
        ASSERT_EQ(mine.width, theirs.width);
        ASSERT_EQ(mine.height, theirs.height);
        for (int y = 0; y < mine.height; ++y) EXPECT_EQ(Row(mine, y), Row(theirs, y)) << y;
        if (grey_bmp) {
          EXPECT_EQ(mine.table, theirs.table);
        }
        break;
      }
    }
  }
}

// The sizes of the smallest pictures, as a user's tools see them.
// HEIF, AVIF and JPEG XL pictures, where Extensions names them: the bitmap holds what
// heif-convert and djxl (the same libraries) make of them, and a damaged, cut or oversized file
// is an invalid picture.
TEST(WallpaperRun, HeifAvifAndJpegXlAsTheirOwnDecodersShowThem) {
  using wallpaper::testing::Rgb;
  const std::string png = wallpaper::testing::Convert(
      "-size 45x31 gradient:orange-navy -swirl 60 -depth 8 -define png:color-type=2", "in.png");
  const std::string heic = Encoded("heif-enc -q 70 '%/in.png' -o '%/out.heic'", "heic", png);
  const std::string avif = Encoded("avifenc '%/in.png' '%/out.avif'", "avif", png);
  const std::string jxl = Encoded("cjxl '%/in.png' '%/out.jxl'", "jxl", png);
  struct Case {
    const char* file;
    std::string bytes;
    std::string reference_extension;  // of the file heif-convert or djxl are given; "": empty
  } cases[] = {
      {"photo.HEIC", heic, "heic"},
      {"photo.heif", heic, "heic"},
      {"picture.avif", avif, "avif"},
      {"picture.jxl", jxl, "jxl"},
      {"text.heic", "Lorem ipsum", ""},
      {"cut.heic", heic.substr(0, heic.size() / 2), ""},
      {"cut.avif", avif.substr(0, avif.size() / 2), ""},
      {"cut.jxl", jxl.substr(0, jxl.size() / 2), ""},
      {"damaged boxes.heic", Damaged(heic, 24, 16), ""},
      {"damaged boxes.avif", Damaged(avif, 32, 16), ""},
      {"damaged codestream.jxl", Damaged(jxl, 2, 8), ""},
      {"declares 40000 x 40000.heic", WithIspe(heic, 40000, 40000), ""},
      {"declares 30000 x 30000.avif", WithIspe(avif, 30000, 30000), ""},
      {"two meta boxes.avif", wallpaper::testing::WithFirstMeta(avif, 16, 16), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    e2e::Sandbox box;
    const fs::path save = box.dir() / "wallpaper.bmp";
    OnePicture(box, save, c.file, c.bytes);
    WriteFile(box.ini(), ReadFile(box.ini()) + "Extensions=heic heif avif jxl\n");
    WriteFile(save, kPrevious);
    const e2e::Result r = box.Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Debian's libjxl says on standard error why it refuses a file; nothing else is said.
    if (!std::string_view(c.file).ends_with(".jxl")) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(r.err.find("solvane"), std::string::npos) << r.err;
    const std::string result = ReadFile(save);
    if (c.reference_extension.empty()) {
      EXPECT_EQ(result, "");
      continue;
    }
    const Rgb theirs = c.reference_extension == "jxl"
                           ? wallpaper::testing::Djxl(c.bytes)
                           : wallpaper::testing::HeifConvert(c.bytes, c.reference_extension);
    const Rgb mine = wallpaper::testing::PixelsOf(bmp::ReadBmp(
        std::span(reinterpret_cast<const std::uint8_t*>(result.data()), result.size())));
    EXPECT_EQ(mine.width, theirs.width);
    EXPECT_EQ(mine.height, theirs.height);
    EXPECT_TRUE(mine.rgb == theirs.rgb);
  }
  // Without Extensions they are no candidates: nothing to pick, the bitmap stays.
  e2e::Sandbox box;
  const fs::path save = box.dir() / "wallpaper.bmp";
  OnePicture(box, save, "photo.heic", heic);
  WriteFile(save, kPrevious);
  EXPECT_EQ(box.Run().exit_code, 0);
  EXPECT_EQ(ReadFile(save), kPrevious);
}

// The program starts without libheif, libjxl and highway, loading each at the first picture that
// needs it: on a system without one of them (its file hidden in a mount namespace of the run's
// own) every other format is read, and a HEIF, AVIF or JPEG XL picture that needs it is an
// invalid one, as on Windows without libheif.dll. A copy of it beside the program and in the
// working folder is not taken instead.
TEST(WallpaperRun, PicturesOfALibraryTheSystemLacksAreInvalidOnes) {
  e2e::Sandbox probe;
  if (probe.RunUnder({"unshare", "-rm", "true"}).exit_code != 0) {
    GTEST_SKIP() << "no mount namespace of the test's own (unshare -rm)";
  }
  const std::string png = wallpaper::testing::Convert(
      "-size 45x31 gradient:orange-navy -depth 8 -define png:color-type=2", "in.png");
  const std::map<std::string, std::string> pictures = {
      {"photo.heic", Encoded("heif-enc -q 70 '%/in.png' -o '%/out.heic'", "heic", png)},
      {"picture.avif", Encoded("avifenc '%/in.png' '%/out.avif'", "avif", png)},
      {"picture.jxl", Encoded("cjxl '%/in.png' '%/out.jxl'", "jxl", png)},
      {"photo.jpg", MakeJpeg({.width = 45, .height = 31})},
  };
  const struct {
    const char* file;  // the library's, hidden
    const char* soname;
    std::set<std::string> invalid;
  } cases[] = {
      {SOLVANE_HEIF_FILE, SOLVANE_HEIF_SONAME, {"photo.heic", "picture.avif"}},
      {SOLVANE_JXL_FILE, SOLVANE_JXL_SONAME, {"picture.jxl"}},
      {SOLVANE_HWY_FILE, SOLVANE_HWY_SONAME, {"picture.jxl"}},
  };
  for (const auto& c : cases) {
    for (const auto& [name, bytes] : pictures) {
      SCOPED_TRACE(std::string(c.soname) + " hidden, " + name);
      e2e::Sandbox box;
      const fs::path save = box.dir() / "wallpaper.bmp";
      OnePicture(box, save, name, bytes);
      WriteFile(box.ini(), ReadFile(box.ini()) + "Extensions=heic avif jxl jpg\n");
      fs::create_directories(box.home());
      for (const fs::path& folder : {box.dir(), box.home()}) {
        fs::copy_file(c.file, folder / c.soname);
      }
      WriteFile(save, kPrevious);
      const e2e::Result r =
          box.RunUnder({"unshare", "-rm", "sh", "-c",
                        std::string("mount --bind /dev/null '") + c.file + "' && exec \"$0\""});
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      const std::string result = ReadFile(save);
      if (c.invalid.contains(name)) {
        EXPECT_EQ(result, "");
      } else {
        EXPECT_TRUE(result.starts_with("BM")) << result.size();
      }
    }
  }
}

// Upright turns a HEIF photo by its Exif Orientation only where the file keeps its orientation
// there alone (heif-enc from a turned JPEG); avifenc turns it by irot and imir, which are
// applied anyway, and the Exif Orientation beside them is not applied again.
TEST(WallpaperRun, UprightTurnsHeifByExifOnlyWithoutTurnsOfItsOwn) {
  using wallpaper::testing::Pngtopnm;
  using wallpaper::testing::ShellOutput;
  const std::string jpeg = wallpaper::testing::WithSegment(
      MakeJpeg({.width = 40, .height = 24}), wallpaper::testing::ExifSegment(6, true));
  const auto encoded = [&](const std::string& command, const std::string& extension) {
    return ShellOutput(command + " >/dev/null 2>&1 && cat '%/out." + extension + "'",
                       {{"in.jpg", jpeg}});
  };
  const std::string heic = encoded("heif-enc -q 90 '%/in.jpg' -o '%/out.heic'", "heic");
  const std::string avif = encoded("avifenc '%/in.jpg' '%/out.avif'", "avif");
  // heif-convert's picture, turned a quarter clockwise by ImageMagick where asked.
  const auto shown = [](const std::string& file, const std::string& extension, bool turned) {
    return Pngtopnm(ShellOutput(
        "heif-convert '%/in." + extension + "' '%/out.png' >/dev/null && " +
            (turned ? "convert '%/out.png' -rotate 90 '%/out.png' && " : "") + "cat '%/out.png'",
        {{"in." + extension, file}}));
  };
  const struct {
    const char* file;
    const std::string& bytes;
    const char* upright;
    bool turned;
  } cases[] = {
      {"sideways.heic", heic, "1", true},
      {"sideways.heic", heic, "0", false},
      {"sideways.avif", avif, "1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " Upright=" + c.upright);
    e2e::Sandbox box;
    const fs::path save = box.dir() / "wallpaper.bmp";
    OnePicture(box, save, c.file, c.bytes);
    WriteFile(box.ini(), ReadFile(box.ini()) + "Extensions=heic avif\nUpright=" + c.upright + "\n");
    ASSERT_EQ(box.Run().exit_code, 0);
    const std::string result = ReadFile(save);
    const wallpaper::testing::Rgb mine = wallpaper::testing::PixelsOf(bmp::ReadBmp(
        std::span(reinterpret_cast<const std::uint8_t*>(result.data()), result.size())));
    const wallpaper::testing::Rgb theirs =
        shown(c.bytes, std::string(c.file).substr(std::string(c.file).rfind('.') + 1), c.turned);
    EXPECT_EQ(mine.width, theirs.width);
    EXPECT_EQ(mine.height, theirs.height);
    EXPECT_TRUE(mine.rgb == theirs.rgb);
  }
}

TEST(WallpaperRun, SmallestColourAndGreyBitmaps) {
  struct Case {
    Stored stored;
    std::size_t file_size, pixel_offset, size_image;
    int bits;
  } cases[] = {{Stored::kYCbCr, 78, 54, 24, 24}, {Stored::kGrey, 1086, 1078, 8, 8}};
  for (const Case& c : cases) {
    e2e::Sandbox box;
    const fs::path save = box.dir() / "wallpaper.bmp";
    OnePicture(box, save, "small.jpg", MakeJpeg({.width = 3, .height = 2, .stored = c.stored}));
    ASSERT_EQ(box.Run().exit_code, 0);
    const std::string result = ReadFile(save);
    const BmpParts bmp = ParseBmp(result);
    EXPECT_EQ(result.size(), c.file_size);
    EXPECT_EQ(bmp.file_size, c.file_size);
    EXPECT_EQ(bmp.pixel_offset, c.pixel_offset);
    EXPECT_EQ(bmp.size_image, c.size_image);
    EXPECT_EQ(bmp.bits, c.bits);
    EXPECT_EQ(bmp.width, 3);
    EXPECT_EQ(bmp.height, 2);
    if (c.bits == 8) {
      ASSERT_EQ(bmp.table.size(), 256u);
      for (int i = 0; i < 256; ++i) {
        const auto level = static_cast<std::uint8_t>(i < 236 ? (255 * i + 117) / 235 : 0);
        EXPECT_EQ(bmp.table[i], (bmp::RgbQuad{level, level, level, 0})) << "entry " << i;
      }
    }
  }
}

TEST(WallpaperRun, SaveFileInAMissingFolderEndsTheRun) {
  e2e::Sandbox box;
  const fs::path save = box.dir() / "no such folder" / "wallpaper.bmp";
  OnePicture(box, save, "photo.jpg", MakeJpeg({}));
  e2e::Result r = box.Run();
  EXPECT_EQ(r.exit_code, 217);
  EXPECT_TRUE(e2e::IsFailureReport(r.err, "ファイル " + save.string() + " を作成できません"));
  EXPECT_FALSE(fs::exists(save.parent_path()));
}

// A JPEG that loads but fails while it is decoded ends the run; the report gives libjpeg's
// message code and its words for it.
TEST(WallpaperRun, PictureThatCannotBeDecodedReportsTheJpegError) {
  const std::string grey =
      MakeJpeg({.width = 16, .height = 16, .stored = Stored::kGrey, .progressive = true});
  std::string grey_scans = grey.substr(0, grey.size() - 2);  // more than 100 scans
  for (int i = 0; i < 200; ++i) {
    grey_scans += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F\x00", 10);
  }
  grey_scans += "\xFF\xD9";
  struct Case {
    const char* file;
    std::string bytes;
  } cases[] = {
      {"later scan broken.jpg", BrokenLaterScan()},
      {"200 empty scans.jpg", grey_scans},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    e2e::Sandbox box;
    const fs::path save = box.dir() / "wallpaper.bmp";
    e2e::Result r = RunOverPrevious(box, save, c.file, c.bytes);
    EXPECT_EQ(r.exit_code, 217);
    const std::string prefix = "JPEG エラー #";
    ASSERT_TRUE(e2e::IsFailureReport(r.err, prefix, false));
    // "JPEG エラー #<code>: <libjpeg's text>"
    const std::string cause = r.err.substr(r.err.find('\n') + 1);
    const std::size_t digits_end = cause.find_first_not_of("0123456789", prefix.size());
    EXPECT_GT(digits_end, prefix.size()) << cause;
    EXPECT_EQ(cause.substr(digits_end, 2), ": ") << cause;
    EXPECT_GT(cause.size(), digits_end + 3) << cause;
    EXPECT_EQ(ReadFile(save), kPrevious);
  }
}

// A PNG file cut in its pixels, found so once rows of it are written: the run goes on as over
// any invalid picture, and SaveFile is the empty bitmap, nothing beside it; replaced, and written
// in place (a read-only folder), where the rows written go too.
TEST(WallpaperRun, PngCutInItsPixelsGivesTheEmptyBitmap) {
  const std::string png =
      wallpaper::testing::Convert("-seed 5 -size 300x200 plasma:fractal", "x.png");
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "replaced");
    e2e::Sandbox box;
    const fs::path shared = box.dir() / "shared", save = shared / "wallpaper.bmp";
    fs::create_directory(shared);
    OnePicture(box, save, "cut.png", png.substr(0, png.size() * 3 / 4));
    WriteFile(box.ini(), ReadFile(box.ini()) + "Extensions=png\n");
    WriteFile(save, kPrevious);
    if (in_place) {
      DenyWrites(shared);
    }
    e2e::Result r = box.Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(save), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(shared), {}), 1);
  }
}

// A folder shared read-only with one writable file in it (the permission bits refuse a new
// file there, also for root): the bitmap is written into that file itself.
TEST(WallpaperRun, WritableSaveFileInAReadOnlyFolderGetsTheNewBitmap) {
  const std::string picture = SmallBmp();
  e2e::Sandbox box;
  const fs::path shared = box.dir() / "shared", save = shared / "wallpaper.bmp";
  fs::create_directory(shared);
  OnePicture(box, save, "picture.bmp", picture);
  WriteFile(save, kPrevious);
  // A second name for the file shows that it was written, not replaced.
  fs::create_hard_link(save, box.dir() / "same file");
  DenyWrites(shared);

  e2e::Result r = box.Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(save), picture);
  EXPECT_EQ(ReadFile(box.dir() / "same file"), picture);
  EXPECT_EQ(fs::directory_iterator(shared)->path(), save);
  EXPECT_EQ(std::distance(fs::directory_iterator(shared), {}), 1);
}

// In the same folder a read-only SaveFile, or a missing one, still ends the run.
TEST(WallpaperRun, ReadOnlyOrMissingSaveFileInAReadOnlyFolderEndsTheRun) {
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "read-only file" : "missing file");
    e2e::Sandbox box;
    const fs::path shared = box.dir() / "shared", save = shared / "wallpaper.bmp";
    fs::create_directory(shared);
    OnePicture(box, save, "picture.bmp", SmallBmp());
    if (exists) {
      WriteFile(save, kPrevious);
      fs::permissions(save, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    DenyWrites(shared);
    e2e::Result r = box.Run();
    EXPECT_EQ(r.exit_code, 217);
    EXPECT_TRUE(e2e::IsFailureReport(r.err, "ファイル " + save.string() + " を作成できません"));
    EXPECT_EQ(std::distance(fs::directory_iterator(shared), {}), exists ? 1 : 0);
    if (exists) {
      EXPECT_EQ(ReadFile(save), kPrevious);
    }
  }
}

// A write of the bitmap that the system cuts short (a file size limit, set by the shell that
// starts the run) ends the run and leaves no new file beside SaveFile. Replaced atomically,
// SaveFile keeps the previous wallpaper; written in place (a read-only folder), it keeps the
// part that fit: of a BMP picture, written as it came, its first bytes; of a JPEG picture,
// whose file is given its full size before the first row, nothing.
TEST(WallpaperRun, BitmapCutShortLeavesNoNewFileBesideSaveFile) {
  // 9270 bytes as a bitmap, past the limit of 8 blocks (4096 or 8192 bytes, as the shell
  // counts them); the settings file and the report fit.
  const std::string bmp_picture = bmp::testing::Bmp24(
      64, 48, [](int x, int y) { return static_cast<std::uint32_t>(x * 5 + y * 3) * 0x010203u; });
  const std::string jpeg_picture = MakeJpeg({.width = 64, .height = 48});
  struct Case {
    const char* name;
    const std::string& bytes;
  } pictures[] = {{"picture.bmp", bmp_picture}, {"picture.jpg", jpeg_picture}};
  for (const Case& picture : pictures) {
    for (const bool in_place : {false, true}) {
      SCOPED_TRACE(std::string(picture.name) + (in_place ? ", in place" : ", replaced"));
      e2e::Sandbox box;
      const fs::path shared = box.dir() / "shared", save = shared / "wallpaper.bmp";
      fs::create_directory(shared);
      OnePicture(box, save, picture.name, picture.bytes);
      WriteFile(save, kPrevious);
      if (in_place) {
        DenyWrites(shared);
      }
      // A write past the limit fails instead of ending the process: the shell ignores SIGXFSZ.
      e2e::Result r = box.RunUnder({"sh", "-c", "trap '' XFSZ; ulimit -f 8 && exec \"$0\""});
      EXPECT_EQ(r.exit_code, 217);
      EXPECT_TRUE(e2e::IsFailureReport(r.err, "ストリームへの書き込みエラー"));
      EXPECT_EQ(std::distance(fs::directory_iterator(shared), {}), 1);
      const std::string result = ReadFile(save);
      if (!in_place) {
        EXPECT_EQ(result, kPrevious);
      } else if (picture.bytes == bmp_picture) {
        EXPECT_GT(result.size(), 0u);
        EXPECT_LT(result.size(), bmp_picture.size());
        EXPECT_EQ(result, bmp_picture.substr(0, result.size()));
      } else {
        EXPECT_EQ(result, "");
      }
    }
  }
}

TEST(WallpaperRun, DefaultSaveFileBesideTheProgram) {
  e2e::Sandbox box;
  fs::create_directory(box.dir() / "images");
  WriteFile(box.dir() / "images" / "photo.jpg", MakeJpeg({}));
  ASSERT_EQ(box.Run().exit_code, 0);
  EXPECT_EQ(fs::file_size(box.dir() / "Solvane Wallpaper.bmp"), 78u);
}

}  // namespace
