// Whole runs in-process where the wallpaper step needs what no real run can be made to do: an
// 8-bit display, a picture that goes between its choice and its loading, a failing write.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/run.h"
#include "base/failure.h"
#include "bmp/testing/bmp_builder.h"
#include "desktops/memory/memory_desktop.h"
#include "platform/memory/memory_platform.h"
#include "platform/testing/wrappers.h"
#include "wallpaper/testing/exif.h"
#include "wallpaper/testing/make_jpeg.h"

namespace {

namespace pt = platform::testing;
using base::Status;
using platform::Platform;
using platform::memory::MemoryPlatform;

const std::string kSep(1, platform::kPathSeparator);
const std::string kReportStart = "Error|Runtime error 217 at ";
const std::string kPrevious = "the previous wallpaper";

class CountingDisplay : public pt::DisplayWrapper {
 public:
  using DisplayWrapper::DisplayWrapper;
  int BitsPerPixel() override {
    ++reads;
    return DisplayWrapper::BitsPerPixel();
  }
  int reads = 0;
};

// Removes the picture just before it is opened; refuses the writes from the one numbered
// refused_write on.
class MeddlingFiles : public pt::FileSystemWrapper {
 public:
  MeddlingFiles(MemoryPlatform& memory)
      : FileSystemWrapper(memory.platform().files), memory_(memory) {}
  Status OpenForReading(const std::string& path,
                        std::unique_ptr<base::ReadableFile>* file) override {
    if (remove_before_open) memory_.RemoveFile(path);
    return FileSystemWrapper::OpenForReading(path, file);
  }
  Status CreateReplacement(const std::string& path,
                           std::unique_ptr<base::WritableFile>* file) override {
    class Refusing : public base::WritableFile {
     public:
      Refusing(std::unique_ptr<WritableFile> target, int from)
          : target_(std::move(target)), from_(from) {}
      Status Write(const void* data, std::size_t n) override {
        if (++writes_ >= from_) return Status::Error("No space left on device");
        return target_->Write(data, n);
      }
      Status SetSize(std::uint64_t size) override { return target_->SetSize(size); }
      Status WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
        if (++writes_ >= from_) return Status::Error("No space left on device");
        return target_->WriteAt(offset, data, n);
      }
      Status Commit() override { return target_->Commit(); }

     private:
      std::unique_ptr<WritableFile> target_;
      int from_;
      int writes_ = 0;
    };
    std::unique_ptr<base::WritableFile> real;
    Status s = FileSystemWrapper::CreateReplacement(path, &real);
    if (s.ok()) *file = std::make_unique<Refusing>(std::move(real), refused_write);
    return s;
  }
  bool remove_before_open = false;
  int refused_write = 1 << 30;

 private:
  MemoryPlatform& memory_;
};

class WallpaperRunInProcess : public ::testing::Test {
 protected:
  WallpaperRunInProcess() {
    memory_.AddFile(picture(), wallpaper::testing::MakeJpeg({.width = 20, .height = 10}));
    memory_.AddFile(save_file(), kPrevious);
  }
  std::string picture() const { return memory_.folder() + "images" + kSep + "photo.jpg"; }
  std::string save_file() const { return memory_.folder() + "Solvane Wallpaper.bmp"; }
  std::string Saved() const { return memory_.File(save_file()).value_or("<none>"); }
  int RunProgram() {
    Platform m = memory_.platform();
    Platform p{m.program, m.profiles, m.images,       files_,    m.desktop,
               m.clock,   display_,   m.error_report, m.process, m.text};
    try {
      return app::ProgramMain(p, desktop_);
    } catch (const MemoryPlatform::ExitCalled& e) {
      return e.code;
    }
  }
  MemoryPlatform memory_;
  desktops::memory::MemoryDesktop desktop_{memory_};
  MeddlingFiles files_{memory_};
  CountingDisplay display_{memory_.platform().display};
};

TEST_F(WallpaperRunInProcess, EightBitDisplayGivesAnEightBitWallpaper) {
  memory_.SetDisplayBits(8);
  ASSERT_EQ(RunProgram(), 0);
  EXPECT_EQ(display_.reads, 1);
  EXPECT_EQ(bmp::testing::ParseBmp(Saved()).bits, 8);
  memory_.SetDisplayBits(32);
  ASSERT_EQ(RunProgram(), 0);
  EXPECT_EQ(bmp::testing::ParseBmp(Saved()).bits, 24);
}

TEST_F(WallpaperRunInProcess, PictureRemovedBeforeLoadingEndsTheRun) {
  files_.remove_before_open = true;
  EXPECT_EQ(RunProgram(), 217);
  ASSERT_EQ(memory_.reports().size(), 1u);
  const std::string& shown = memory_.reports()[0];
  EXPECT_EQ(shown.substr(0, kReportStart.size()), kReportStart);
  // The cause names the picture that could not be opened, and why.
  const std::string cause =
      "|" + base::Substitute(base::messages::kFileOpenError, picture()) + ": ";
  EXPECT_EQ(shown.substr(kReportStart.size() + 8, cause.size()), cause) << shown;
  EXPECT_GT(shown.size(), kReportStart.size() + 8 + cause.size());
  EXPECT_EQ(Saved(), kPrevious);
}

TEST_F(WallpaperRunInProcess, FailedWriteEndsTheRunAndKeepsThePreviousWallpaper) {
  files_.refused_write = 2;  // the rows, after the headers
  EXPECT_EQ(RunProgram(), 217);
  ASSERT_EQ(memory_.reports().size(), 1u);
  EXPECT_NE(memory_.reports()[0].find("No space left on device"), std::string::npos)
      << memory_.reports()[0];
  EXPECT_EQ(Saved(), kPrevious);
  // Nothing is left beside them: the picture, the settings file, the wallpaper.
  EXPECT_EQ(memory_.Files(),
            (std::vector<std::string>{memory_.folder() + "Solvane Wallpaper.bmp",
                                      memory_.folder() + "Solvane.ini", picture()}));
}

}  // namespace

namespace {

// "Upright" reaches the wallpaper step: a photo stored on its side (EXIF Orientation 6) stands
// up with it, and lies as stored without it.
TEST(UprightRun, TheKeyTurnsAPhotoStoredOnItsSide) {
  for (const char* upright : {"1", "0", ""}) {
    SCOPED_TRACE(upright);
    MemoryPlatform memory;
    desktops::memory::MemoryDesktop desktop(memory);
    const std::string jpeg = wallpaper::testing::MakeJpeg({.width = 24, .height = 16});
    memory.AddFile(memory.folder() + "images" + kSep + "photo.jpg",
                   wallpaper::testing::WithSegment(jpeg, wallpaper::testing::ExifSegment(6, true)));
    const std::string ini = "[Images]\nUpright=" + std::string(upright) + "\n";
    memory.AddFile(memory.folder() + "Solvane.ini", ini);
    Platform p = memory.platform();
    EXPECT_EQ(app::ProgramMain(p, desktop), 0);
    const bmp::testing::BmpParts b =
        bmp::testing::ParseBmp(memory.File(memory.folder() + "Solvane Wallpaper.bmp").value_or(""));
    const bool turned = std::string(upright) == "1";
    EXPECT_EQ(b.width, turned ? 16 : 24);
    EXPECT_EQ(b.height, turned ? 24 : 16);
    // Read, never written.
    EXPECT_NE(memory.File(memory.folder() + "Solvane.ini").value_or("").find(ini),
              std::string::npos);
  }
}

// Composed for a desktop of one picture for all, a JPEG photo stands up with "Upright" too: turned,
// it fills its portrait monitor at its own size; as stored it leaves black above and below.
TEST(UprightRun, ComposedPhotosStandUpright) {
  for (const char* upright : {"1", "0"}) {
    SCOPED_TRACE(upright);
    MemoryPlatform memory;
    desktops::memory::MemoryDesktop desktop(memory);
    const std::string jpeg = wallpaper::testing::MakeJpeg({.width = 24, .height = 16});
    memory.AddFile(memory.folder() + "images" + kSep + "photo.jpg",
                   wallpaper::testing::WithSegment(jpeg, wallpaper::testing::ExifSegment(6, true)));
    memory.AddFile(memory.folder() + "Solvane.ini",
                   "[Images]\nPerMonitor=1\nUpright=" + std::string(upright) + "\n");
    layout::MonitorLayout layout;
    layout.mode = layout::MonitorLayout::Mode::kComposed;
    layout.width = 32;
    layout.height = 24;
    layout.monitors = {{"A", {0, 0, 16, 24}}, {"B", {16, 0, 16, 24}}};
    desktop.SetMonitors(layout);
    Platform p = memory.platform();
    EXPECT_EQ(app::ProgramMain(p, desktop), 0);
    const bmp::testing::BmpParts b =
        bmp::testing::ParseBmp(memory.File(memory.folder() + "Solvane Wallpaper.bmp").value_or(""));
    ASSERT_EQ(b.width, 32);
    ASSERT_EQ(b.height, 24);
    const std::vector<std::uint8_t> top = bmp::testing::Row(b, 23);
    const bool black = std::all_of(top.begin(), top.end(), [](std::uint8_t v) { return v == 0; });
    EXPECT_EQ(black, std::string(upright) == "0");
  }
}

}  // namespace
