#include "formats/picture_formats.h"

#include <gtest/gtest.h>

namespace formats {
namespace {

using Words = std::vector<std::string>;

TEST(SplitExtensions, Table) {
  const struct {
    const char* text;
    Words words;
  } kCases[] = {
      {"", {}},
      {"  \t ", {}},
      {"bmp jpg jpeg png webp", {"bmp", "jpg", "jpeg", "png", "webp"}},
      {".PNG,.Jpg;webp", {"png", "jpg", "webp"}},
      {" png ,, ; jpg\t", {"png", "jpg"}},
      {"png PNG .png", {"png"}},  // each once, where first given
      {"..png", {"png"}},
      {"*.png *.JPG;*webp", {"png", "jpg", "webp"}},  // as file patterns name them
      {"* *. **.png", {"*.png"}},
      {". , ;", {}},
      {"j\xc3\x89g", {"j\xc3\x89g"}},  // only ASCII letters change case
      {"x.png", {"x.png"}},            // a dot inside stays: no such extension
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SplitExtensions(c.text), c.words) << c.text;
  }
}

TEST(PictureFormats, EachExtensionOnceInLowerCase) {
  for (const PictureFormat& f : kPictureFormats) {
    EXPECT_EQ(FindPictureFormat(f.extension), &f);
    for (char c : f.extension) EXPECT_FALSE(c >= 'A' && c <= 'Z') << f.extension;
  }
  EXPECT_EQ(FindPictureFormat("jpg")->decoder, Decoder::kJpeg);
  EXPECT_EQ(FindPictureFormat("jpeg")->decoder, Decoder::kJpeg);
  EXPECT_EQ(FindPictureFormat("bmp")->decoder, Decoder::kBmp);
  EXPECT_EQ(FindPictureFormat("png")->decoder, Decoder::kPng);
  EXPECT_EQ(FindPictureFormat("webp")->decoder, Decoder::kWebp);
  EXPECT_EQ(FindPictureFormat("heic")->decoder, Decoder::kHeif);
  EXPECT_EQ(FindPictureFormat("heif")->decoder, Decoder::kHeif);
  EXPECT_EQ(FindPictureFormat("avif")->decoder, Decoder::kAvif);
  EXPECT_EQ(FindPictureFormat("jxl")->decoder, Decoder::kJxl);
  EXPECT_EQ(FindPictureFormat("gif"), nullptr);
  EXPECT_EQ(FindPictureFormat("PNG"), nullptr);  // the caller lower-cases
  for (std::string_view e : kDefaultExtensions) EXPECT_NE(FindPictureFormat(e), nullptr) << e;
}

}  // namespace
}  // namespace formats
