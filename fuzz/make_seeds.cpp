// Writes the seed files of jpeg_fuzz into a folder: small pictures of every kind a run meets,
// each behind the byte that chooses the display (0: true colour, 1: 8 bits).
#include <filesystem>
#include <fstream>
#include <string>

#include "wallpaper/testing/exif.h"
#include "wallpaper/testing/make_jpeg.h"

namespace {

using wallpaper::testing::ExifSegment;
using wallpaper::testing::JpegRequest;
using wallpaper::testing::MakeJpeg;
using wallpaper::testing::Stored;
using wallpaper::testing::WithSegment;

void Write(const std::filesystem::path& folder, const std::string& name, char display,
           const std::string& jpeg) {
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out << display << jpeg;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  struct Seed {
    const char* name;
    JpegRequest picture;
  } seeds[] = {
      {"colour", {.width = 37, .height = 23}},
      {"colour-progressive", {.width = 33, .height = 17, .progressive = true}},
      {"grey", {.width = 19, .height = 11, .stored = Stored::kGrey}},
      {"grey-progressive",
       {.width = 16, .height = 9, .stored = Stored::kGrey, .progressive = true}},
      {"rgb-adobe", {.width = 12, .height = 8, .stored = Stored::kRgbAdobe}},
      {"rgb-plain", {.width = 9, .height = 9, .stored = Stored::kRgbPlain}},
      {"cmyk-adobe", {.width = 10, .height = 6, .stored = Stored::kCmykAdobe}},
      {"cmyk-plain", {.width = 8, .height = 8, .stored = Stored::kCmykPlain}},
      {"ycck", {.width = 11, .height = 7, .stored = Stored::kYcck, .progressive = true}},
      {"two-components", {.width = 8, .height = 8, .stored = Stored::kTwoComponents}},
      {"one-pixel", {.width = 1, .height = 1, .quality = 50}},
      // Larger than one block of the data source (4096 bytes), and so the fuzzer's inputs.
      {"colour-large", {.width = 160, .height = 120, .quality = 95}},
      {"progressive-large", {.width = 128, .height = 96, .progressive = true, .quality = 95}},
  };
  for (const Seed& s : seeds) {
    const std::string jpeg = MakeJpeg(s.picture);
    Write(folder, std::string(s.name) + "-24", '\0', jpeg);
    Write(folder, std::string(s.name) + "-8", '\1', jpeg);
  }
  // Photos stored on their side, their EXIF Orientation in either byte order.
  const std::string photo = MakeJpeg({.width = 12, .height = 8});
  Write(folder, "exif-6-mm", '\0', WithSegment(photo, ExifSegment(6, true)));
  Write(folder, "exif-3-ii", '\1', WithSegment(photo, ExifSegment(3, false)));
  // Scan data that end early.
  const std::string cut = MakeJpeg({.width = 40, .height = 24, .progressive = true});
  Write(folder, "cut-short", '\0', cut.substr(0, cut.size() / 2));
  return 0;
}
