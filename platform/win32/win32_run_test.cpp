// Whole runs in-process on the real Win32 operations, with the executable folder moved to a
// temporary folder and the faults that Wine cannot be made to produce injected by wrappers.
#include <windows.h>
#undef MessageBox
#undef FormatMessage

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/solvane_f.h"
#include "imagepick/imagepick.h"
#include "platform/errors.h"
#include "platform/testing/wrappers.h"

namespace {

namespace pt = platform::testing;
using namespace platform;

struct ExitCalled {
  int code;
};

class ThrowingProcess : public Process {
 public:
  [[noreturn]] void Exit(int code) override { throw ExitCalled{code}; }
};

class RecordingBox : public MessageBox {
 public:
  void Show(const std::string& text, const std::string& caption) override {
    shown.push_back(caption + "|" + text);
  }
  std::vector<std::string> shown;
};

// The real platform with the executable in a fresh temporary folder, the error box recorded
// and the process exit turned into an exception.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char base[MAX_PATH + 1];
    ASSERT_NE(GetTempPathA(sizeof base, base), 0u);
    for (unsigned i = 0; dir_.empty(); ++i) {
      std::string candidate = std::string(base) + "solvane-run-" +
                              std::to_string(GetCurrentProcessId()) + "-" + std::to_string(i);
      if (CreateDirectoryA(candidate.c_str(), nullptr)) dir_ = candidate + "\\";
      ASSERT_LT(i, 1000u);
    }
    folder_ = std::make_unique<pt::FixedFolder>(Default().executable, dir_);
  }
  void TearDown() override {
    for (const char* name : {"Solvane.ini", "Solvane Wallpaper.bmp"}) {
      DeleteFileA((dir_ + name).c_str());
    }
    RemoveDirectoryA((dir_ + "Solvane.ini").c_str());
    RemoveDirectoryA((dir_ + "images").c_str());
    RemoveDirectoryA(dir_.c_str());
  }

  Platform Wrapped() {
    Platform& real = Default();
    return Platform{*folder_,    *profiles,  *directories, real.files, *registry,
                    real.system_parameters, real.clock, real.display, box_,  process_,
                    real.text};
  }

  // Runs the program block; the exit code of a completed run, or the one given to Exit.
  int RunProgram() {
    Platform platform = Wrapped();
    try {
      return app::ProgramMain(platform);
    } catch (const ExitCalled& e) {
      return e.code;
    }
  }

  std::string dir_;
  std::unique_ptr<pt::FixedFolder> folder_;
  ProfileFiles* profiles = &Default().profiles;
  DirectorySearch* directories = &Default().directories;
  Registry* registry = &Default().registry;
  RecordingBox box_;
  ThrowingProcess process_;
};

TEST_F(RunTest, CompletedRunShowsNothing) {
  ASSERT_TRUE(CreateDirectoryA((dir_ + "images").c_str(), nullptr));
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_TRUE(box_.shown.empty());
  EXPECT_NE(GetFileAttributesA((dir_ + "Solvane.ini").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(RunTest, FailureShowsTheRuntimeErrorBoxNamingCodeInTheImage) {
  ASSERT_TRUE(CreateDirectoryA((dir_ + "Solvane.ini").c_str(), nullptr));
  EXPECT_EQ(RunProgram(), 217);
  ASSERT_EQ(box_.shown.size(), 1u);
  const std::string prefix = "Error|Runtime error 217 at ";
  const std::string& shown = box_.shown[0];
  ASSERT_EQ(shown.size(), prefix.size() + 8) << shown;
  EXPECT_EQ(shown.substr(0, prefix.size()), prefix);
  std::uint32_t offset = static_cast<std::uint32_t>(std::stoul(shown.substr(prefix.size()), nullptr, 16));
  EXPECT_EQ(shown.substr(prefix.size()).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // An offset into this executable's code.
  auto base = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  EXPECT_GE(offset, nt->OptionalHeader.BaseOfCode);
  EXPECT_LT(offset, nt->OptionalHeader.BaseOfCode + nt->OptionalHeader.SizeOfCode);
}

TEST(Generator, WorkedDrawIn32BitCode) {
  pt::FrozenClock clock(SystemTime{12, 34, 56, 789});
  imagepick::Randomize(clock);
  EXPECT_EQ(imagepick::RandSeed(), 45296789u);
  EXPECT_EQ(imagepick::RandomIndex(10), 4u);
  EXPECT_EQ(imagepick::RandSeed(), 2099557098u);
  imagepick::Randomize(clock);
  EXPECT_EQ(imagepick::RandomIndex(100), 48u);
}

}  // namespace
