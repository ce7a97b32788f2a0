// The wallpaper step in-process, on real files, with wrapped file operations where a failure
// has to be made.
#include "wallpaper/wallpaper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/errors.h"
#include "platform/testing/wrappers.h"
#include "wallpaper/testing/make_jpeg.h"
#include "wallpaper/testing/reference.h"

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using wallpaper::testing::MakeJpeg;
using wallpaper::testing::ParseBmp;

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
    EXPECT_EQ(wallpaper::Extension(c.path), c.extension) << c.path;
  }
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A wallpaper that a step which fails must leave as it is.
const std::string kPrevious = "the previous wallpaper";

// Writes: stores one byte less than asked from the write numbered short_write on, or refuses
// to commit.
class FaultyWritable : public platform::WritableFile {
 public:
  FaultyWritable(std::unique_ptr<platform::WritableFile> target, int short_write, bool commit)
      : target_(std::move(target)), short_write_(short_write), commit_(commit) {}
  std::size_t Write(const void* data, std::size_t n) override {
    if (++writes_ >= short_write_ && n > 0) return target_->Write(data, n - 1);
    return target_->Write(data, n);
  }
  bool Commit() override { return commit_ && target_->Commit(); }

 private:
  std::unique_ptr<platform::WritableFile> target_;
  int short_write_;
  bool commit_;
  int writes_ = 0;
};

class FaultyFiles : public pt::FilesWrapper {
 public:
  using FilesWrapper::FilesWrapper;
  std::unique_ptr<platform::WritableFile> CreateReplacement(const std::string& path) override {
    auto real = FilesWrapper::CreateReplacement(path);
    if (!real) return nullptr;
    return std::make_unique<FaultyWritable>(std::move(real), short_write, commit);
  }
  int short_write = 1 << 30;
  bool commit = true;
};

class WallpaperStep : public ::testing::Test {
 protected:
  WallpaperStep() {
    std::string tmpl = (fs::temp_directory_path() / "solvane-wallpaper-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    save_ = (dir_ / "Solvane Wallpaper.bmp").string();
  }
  ~WallpaperStep() override { fs::remove_all(dir_); }

  // The picture file, under its name, turned into the wallpaper bitmap.
  void Run(const std::string& name, const std::string& bytes, int display_bits = 24) {
    Put(dir_ / name, bytes);
    wallpaper::WriteWallpaperBitmap(files_, platform::Default().text, display_bits,
                                    (dir_ / name).string(), save_);
  }
  // Only the picture and the wallpaper bitmap: no replacement left behind.
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
  std::string save_;
  FaultyFiles files_{platform::Default().files};
};

TEST_F(WallpaperStep, UnknownExtensionIsAnInvalidPicture) {
  const std::string jpeg = MakeJpeg({});
  for (const char* name : {"photo.png", "photo.wmf", "photo.ico", "photo.jpg.txt", "photo"}) {
    SCOPED_TRACE(name);
    Put(save_, kPrevious);
    Run(name, jpeg);
    EXPECT_EQ(Slurp(save_), "");
    fs::remove(dir_ / name);
  }
  // Refused by its name alone: the file is not even opened.
  Put(save_, kPrevious);
  wallpaper::WriteWallpaperBitmap(files_, platform::Default().text, 24,
                                  (dir_ / "missing.gif").string(), save_);
  EXPECT_EQ(Slurp(save_), "");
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
    wallpaper::testing::BmpParts bmp = ParseBmp(Slurp(save_));
    EXPECT_EQ(bmp.bits, c.bits);
    if (c.bits == 8) {
      EXPECT_EQ(bmp.colours_used, 256u);
      EXPECT_EQ(bmp.pixel_offset, 1078u);
      for (std::size_t i = 0; i < bmp.pixels.size(); ++i) {
        ASSERT_LT(bmp.pixels[i], 236) << "at most 236 colours are used";
      }
      // The picture's colours are from libjpeg's two-pass quantizer, as djpeg's.
      EXPECT_EQ(bmp.table, wallpaper::testing::Djpeg(jpeg, "-colors 236").table);
    }
  }
}

TEST_F(WallpaperStep, FailuresNameTheirFile) {
  auto message = [](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const platform::Exception& e) {
      return e.Message();
    }
    return "no failure";
  };
  const std::string jpeg = MakeJpeg({});
  for (const char* name : {"gone.jpg", "gone.BMP"}) {
    Put(save_, kPrevious);
    const std::string path = (dir_ / name).string();
    EXPECT_EQ(message([&] {
                wallpaper::WriteWallpaperBitmap(files_, platform::Default().text, 24, path, save_);
              }),
              "ファイル " + path + " は開けません");
    EXPECT_EQ(Slurp(save_), kPrevious);
  }
  const std::string nowhere = (dir_ / "no such folder" / "w.bmp").string();
  Put(dir_ / "photo.jpg", jpeg);
  EXPECT_EQ(message([&] {
              wallpaper::WriteWallpaperBitmap(files_, platform::Default().text, 24,
                                              (dir_ / "photo.jpg").string(), nowhere);
            }),
            "ファイル " + nowhere + " を作成できません");
  EXPECT_FALSE(fs::exists(dir_ / "no such folder"));
}

TEST_F(WallpaperStep, FailedSaveLeavesThePreviousWallpaper) {
  const std::string jpeg = MakeJpeg({.width = 9, .height = 7});
  struct Case {
    const char* name;
    int short_write;
    bool commit;
    const char* message;
  } cases[] = {
      {"file header stored short", 1, true, "ストリームへの書き込みエラー"},
      {"pixels stored short", 3, true, "ストリームへの書き込みエラー"},
      {"replacement refused at the end", 1 << 30, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(save_, kPrevious);
    files_.short_write = c.short_write;
    files_.commit = c.commit;
    try {
      Run("photo.jpg", jpeg);
      ADD_FAILURE() << "saved";
    } catch (const platform::EWriteError& e) {
      EXPECT_EQ(e.Message(), c.message);
    } catch (const platform::EFCreateError& e) {
      EXPECT_EQ(c.message, nullptr);
      EXPECT_EQ(e.Message(), "ファイル " + save_ + " を作成できません");
    }
    EXPECT_EQ(Slurp(save_), kPrevious);
    EXPECT_EQ(Entries(), 2u);
  }
}

TEST_F(WallpaperStep, InvalidPictureStillReplacesTheWallpaper) {
  Put(save_, kPrevious);
  Run("photo.jpg", "not a JPEG file");
  EXPECT_TRUE(fs::exists(save_));
  EXPECT_EQ(fs::file_size(save_), 0u);
  EXPECT_EQ(Entries(), 2u);
}

}  // namespace
