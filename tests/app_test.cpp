// The run object's life and the run-time error report, in-process with a wrapped platform.
#include <unistd.h>

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "app/solvane_f.h"
#include "platform/errors.h"
#include "platform/testing/wrappers.h"

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using namespace platform;

using pt::ExitCalled;
using pt::RecordingBox;
using pt::ThrowingProcess;

// Passes writes on until more than allowed have been recorded, then refuses them, so a test can
// choose the key at which the run fails.
class RefusingProfiles : public pt::ProfileFilesWrapper {
 public:
  using ProfileFilesWrapper::ProfileFilesWrapper;
  bool Write(std::string_view section, std::string_view key, std::string_view value,
             const std::string& file) override {
    // Recorded before the check, so a refused key is in the list as well: with allowed at 2, a
    // refused third key makes three entries.
    writes.emplace_back(key);
    if (writes.size() > allowed) return false;
    return ProfileFilesWrapper::Write(section, key, value, file);
  }
  bool Flush(const std::string&) override {
    ++flushes;
    return false;  // ignored
  }
  std::size_t allowed = 100;
  std::vector<std::string> writes;
  int flushes = 0;
};

// Gives each test a temporary program folder of its own and a platform in which the folder,
// profiles, message box and process are replaced, while the other parts come from Default().
class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    std::string tmpl = (fs::temp_directory_path() / "solvane-app-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so it needs a writable buffer,
    // and dir_ is taken from it afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    // Held by pointer because the path is known only once the directory exists. The slash at the
    // end is needed, since file names are appended directly.
    folder_ = std::make_unique<pt::FixedFolder>(Default().executable, dir_.string() + "/");
  }
  ~AppTest() override {
    // Runs even after a test that has finalized the unit itself, so FinalizeUnit has to bear a
    // second call.
    app::FinalizeUnit();
    fs::remove_all(dir_);
  }
  Platform Make() {
    Platform real = Default();
    return Platform{*folder_,   profiles_,    real.directories, real.files,
                    real.registry, real.system_parameters, real.clock, real.display,
                    box_,       process_,     real.text};
  }
  // Runs the program block; returns its exit code.
  int RunProgram() {
    Platform p = Make();
    try {
      return app::ProgramMain(p);
    } catch (const ExitCalled& e) {
      return e.code;
    }
  }
  fs::path dir_;
  std::unique_ptr<pt::FixedFolder> folder_;
  RefusingProfiles profiles_{Default().profiles};
  RecordingBox box_;
  ThrowingProcess process_;
};

TEST_F(AppTest, RunObjectIsKeptOnlyAfterItsConstructorReturned) {
  Platform p = Make();
  app::InitializeUnit(p, app::StartupState{});
  ASSERT_NE(app::Changer, nullptr);
  EXPECT_EQ(app::Changer->SaveFile, dir_.string() + "/Solvane Wallpaper.bmp");
  EXPECT_EQ(app::Changer->ImgDir, dir_.string() + "/images");
  EXPECT_EQ(app::Changer->TileWall, "0");
  EXPECT_FALSE(app::Changer->Apply);
  EXPECT_EQ(profiles_.writes,
            (std::vector<std::string>{"SaveFile", "ImgDir", "TileWall", "Apply"}));
  EXPECT_EQ(profiles_.flushes, 1);
  app::FinalizeUnit();
  EXPECT_EQ(app::Changer, nullptr);

  // The four writes of the first start are still in the list, but with allowed at 0 the next write
  // is refused whatever the list holds.
  profiles_.allowed = 0;
  EXPECT_THROW(app::InitializeUnit(p, app::StartupState{}), Exception);
  EXPECT_EQ(app::Changer, nullptr);
}

TEST_F(AppTest, CompletedRunShowsNothing) {
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_TRUE(box_.shown.empty());
  EXPECT_EQ(app::Changer, nullptr);  // freed by the unit's finalization
}

TEST_F(AppTest, RefusedWriteEndsWithTheRuntimeErrorBox) {
  profiles_.allowed = 2;  // "TileWall" is refused
  EXPECT_EQ(RunProgram(), 217);
  EXPECT_EQ(profiles_.writes, (std::vector<std::string>{"SaveFile", "ImgDir", "TileWall"}));
  EXPECT_EQ(profiles_.flushes, 0);
  ASSERT_EQ(box_.shown.size(), 1u);
  const std::string& shown = box_.shown[0];
  // The fixed part up to the address is 27 characters long; eight hexadecimal digits bring it to
  // 35. The address itself is not compared.
  EXPECT_EQ(shown.substr(0, 27), "Error|Runtime error 217 at ");
  EXPECT_EQ(shown.size(), 35u);
  EXPECT_EQ(app::Changer, nullptr);
}

TEST(RuntimeErrorText, FillsTheTemplate) {
  EXPECT_EQ(app::RuntimeErrorText(217, 0), "Runtime error 217 at 00000000");
  EXPECT_EQ(app::RuntimeErrorText(217, 0x4A3F), "Runtime error 217 at 00004A3F");
  EXPECT_EQ(app::RuntimeErrorText(217, 0xDEADBEEF), "Runtime error 217 at DEADBEEF");
}

TEST(ExceptionMessages, NameWhatFailed) {
  try {
    // Caught through its base class, so this checks the inheritance as well as the text; an
    // unrelated type would escape and fail the test.
    throw platform::EFCreateError("/x/Solvane Wallpaper.bmp");
  } catch (const platform::EStreamError& e) {
    EXPECT_STREQ(e.what(), "ファイル /x/Solvane Wallpaper.bmp を作成できません");
  }
  try {
    throw platform::EJPEG(42);
  } catch (const platform::EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "JPEG エラー #42");
  }
  EXPECT_EQ(platform::ERegistryException("Wallpaper").Message(), "'Wallpaper' の設定に失敗しました");
}

}  // namespace
