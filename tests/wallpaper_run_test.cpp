// Whole runs in-process, where the wallpaper step needs what no real run can be made to do:
// an 8-bit display, a picture that goes between its choice and its loading, a failing write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/solvane_f.h"
#include "platform/testing/wrappers.h"
#include "wallpaper/testing/make_jpeg.h"
#include "wallpaper/testing/reference.h"

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using namespace platform;

using pt::ExitCalled;
using pt::RecordingBox;
using pt::ThrowingProcess;

// Runs app::ProgramMain inside the test process on a Platform that mixes real services with
// doubles for the display, files, message box and process. The fixture prepares a temporary folder
// with one picture and an earlier wallpaper; a test sets fields on a double, calls RunProgram,
// then checks the returned code, the boxes shown and the files left. The doubles belong to the
// fixture, so their counters and settings carry over between runs of one test.
class FixedDisplay : public Display {
 public:
  int BitsPerPixel() override {
    ++reads;
    return bits;
  }
  int bits = 24;
  int reads = 0;
};

// Removes the picture just before it is opened; stores short from the write numbered
// short_write on.
class MeddlingFiles : public pt::FilesWrapper {
 public:
  using FilesWrapper::FilesWrapper;
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override {
    // The flag is not tied to one path: while it is set, whatever is opened through this object is
    // deleted first.
    if (remove_before_open) fs::remove(path);
    return FilesWrapper::OpenForReading(path);
  }
  std::unique_ptr<WritableFile> CreateReplacement(const std::string& path) override {
    class Short : public WritableFile {
     public:
      Short(std::unique_ptr<WritableFile> t, int from) : target(std::move(t)), from_(from) {}
      std::size_t Write(const void* data, std::size_t n) override {
        // Writes count from 1, so with from_ at 3 the first two pass whole and the third loses its
        // last byte. The n > 0 test keeps an empty write from wrapping n - 1 round to a huge size.
        return target->Write(data, ++writes >= from_ && n > 0 ? n - 1 : n);
      }
      // Commit is still forwarded after a short write, so keeping the old file depends on the
      // caller not committing.
      bool Commit() override { return target->Commit(); }
      std::unique_ptr<WritableFile> target;
      int from_;
      int writes = 0;
    };
    auto real = FilesWrapper::CreateReplacement(path);
    if (!real) return nullptr;
    return std::make_unique<Short>(std::move(real), short_write);
  }
  bool remove_before_open = false;
  int short_write = 1 << 30;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kPrevious = "the previous wallpaper";

class WallpaperRunInProcess : public ::testing::Test {
 protected:
  WallpaperRunInProcess() {
    std::string tmpl = (fs::temp_directory_path() / "solvane-run-XXXXXX").string();
    // mkdtemp replaces the X's in tmpl itself, so dir_ can be taken from it only afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    save_ = dir_ / "Solvane Wallpaper.bmp";
    folder_ = std::make_unique<pt::FixedFolder>(Default().executable, dir_.string() + "/");
    fs::create_directory(dir_ / "images");
    std::ofstream(dir_ / "images" / "photo.jpg", std::ios::binary)
        << wallpaper::testing::MakeJpeg({.width = 20, .height = 10});
    std::ofstream(save_, std::ios::binary) << kPrevious;
  }
  ~WallpaperRunInProcess() override {
    // This runs while the doubles still exist, as members are destroyed after the destructor body.
    app::FinalizeUnit();
    fs::remove_all(dir_);
  }
  int RunProgram() {
    Platform real = Default();
    // The values are matched by position, so their order must follow Platform's.
    Platform p{*folder_,   real.profiles, real.directories,
               files_,     real.registry, real.system_parameters,
               real.clock, display_,      box_,
               process_,   real.text};
    try {
      return app::ProgramMain(p);
    } catch (const ExitCalled& e) {
      // An exit requested through process_ arrives as an exception, which leaves the test process
      // running and becomes the return value.
      return e.code;
    }
  }
  fs::path dir_;
  fs::path save_;
  std::unique_ptr<pt::FixedFolder> folder_;
  MeddlingFiles files_{Default().files};
  FixedDisplay display_;
  RecordingBox box_;
  ThrowingProcess process_;
};

TEST_F(WallpaperRunInProcess, EightBitDisplayGivesAnEightBitWallpaper) {
  display_.bits = 8;
  ASSERT_EQ(RunProgram(), 0);
  // One run asks for the display depth exactly once.
  EXPECT_EQ(display_.reads, 1);
  EXPECT_EQ(wallpaper::testing::ParseBmp(Slurp(save_)).bits, 8);
  display_.bits = 32;
  ASSERT_EQ(RunProgram(), 0);
  EXPECT_EQ(wallpaper::testing::ParseBmp(Slurp(save_)).bits, 24);
}

TEST_F(WallpaperRunInProcess, PictureRemovedBeforeLoadingEndsTheRun) {
  files_.remove_before_open = true;
  EXPECT_EQ(RunProgram(), 217);
  ASSERT_EQ(box_.shown.size(), 1u);
  EXPECT_EQ(box_.shown[0].substr(0, 27), "Error|Runtime error 217 at ");
  EXPECT_EQ(Slurp(save_), kPrevious);
}

TEST_F(WallpaperRunInProcess, FailedWriteEndsTheRunAndKeepsThePreviousWallpaper) {
  files_.short_write = 3;  // the pixel data
  EXPECT_EQ(RunProgram(), 217);
  ASSERT_EQ(box_.shown.size(), 1u);
  // The short write went to the replacement file, so the old content must be intact.
  EXPECT_EQ(Slurp(save_), kPrevious);
  // Nothing is left beside it: the picture folder, the settings file, the wallpaper.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 3);
}

}  // namespace
