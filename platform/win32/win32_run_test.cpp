// Whole runs in-process on the real Win32 operations, with the executable folder moved to a
// temporary folder and the faults that Wine cannot be made to produce injected by wrappers.
#include <windows.h>
#undef MessageBox
#undef FormatMessage

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/solvane_f.h"
#include "imagepick/imagepick.h"
#include "platform/errors.h"
#include "platform/testing/wrappers.h"

namespace {

namespace pt = platform::testing;
using namespace platform;

using pt::ExitCalled;
using pt::RecordingBox;
using pt::ThrowingProcess;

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
    return Platform{
        *folder_,   *profiles,    *directories, real.files, *registry, real.system_parameters,
        real.clock, real.display, box_,         process_,   real.text};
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
  std::uint32_t offset =
      static_cast<std::uint32_t>(std::stoul(shown.substr(prefix.size()), nullptr, 16));
  EXPECT_EQ(shown.substr(prefix.size()).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // An offset into this executable's code.
  auto base = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  EXPECT_GE(offset, nt->OptionalHeader.BaseOfCode);
  EXPECT_LT(offset, nt->OptionalHeader.BaseOfCode + nt->OptionalHeader.SizeOfCode);
}

// A key whose write of one value is refused, as a key without write access would refuse it.
class RefusingKey : public RegistryKey {
 public:
  RefusingKey(std::unique_ptr<RegistryKey> inner, std::string refused)
      : inner_(std::move(inner)), refused_(std::move(refused)) {}
  long SetValue(std::string_view name, std::uint32_t type,
                std::span<const std::uint8_t> data) override {
    if (name == refused_) return ERROR_ACCESS_DENIED;
    return inner_->SetValue(name, type, data);
  }

 private:
  std::unique_ptr<RegistryKey> inner_;
  std::string refused_;
};

class RefusingRegistry : public pt::RegistryWrapper {
 public:
  explicit RefusingRegistry(std::string refused)
      : RegistryWrapper(Default().registry), refused_(std::move(refused)) {}
  std::unique_ptr<RegistryKey> OpenCurrentUserKey(std::string_view sub_key,
                                                  std::uint32_t access) override {
    std::unique_ptr<RegistryKey> key = RegistryWrapper::OpenCurrentUserKey(sub_key, access);
    if (!key) return nullptr;
    return std::make_unique<RefusingKey>(std::move(key), refused_);
  }

 private:
  std::string refused_;
};

// The desktop key's text values, read and set directly.
std::string DesktopValue(const char* name) {
  char data[1024];
  DWORD size = sizeof data, type = 0;
  if (RegGetValueA(HKEY_CURRENT_USER, "Control Panel\\Desktop", name, RRF_RT_ANY, &type, data,
                   &size) != ERROR_SUCCESS) {
    return "<none>";
  }
  if (type != REG_SZ || size == 0) return "<not text>";
  return std::string(data, size - 1);
}

void SetDesktopValue(const char* name, const std::string& text) {
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
}

// A 24-bit BMP of 1 x 1 pixel.
const char kOnePixelBmp[] =
    "BM\x3A\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0"
    "\0\0\0\0\x04\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x10\x20\x30\0";

static_assert(sizeof kOnePixelBmp - 1 == 58);

TEST_F(RunTest, RefusedRegistryWriteEndsTheRunAfterTheBitmap) {
  struct Case {
    const char* refused;
    const char* tile_wallpaper_after;  // "0" is the run's TileWall
  } cases[] = {{"Wallpaper", "0"}, {"TileWallpaper", "before"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    SetDesktopValue("TileWallpaper", "before");
    SetDesktopValue("Wallpaper", "before");
    ASSERT_TRUE(CreateDirectoryA((dir_ + "images").c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    HANDLE h = CreateFileA((dir_ + "images\\a.bmp").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    WriteFile(h, kOnePixelBmp, sizeof kOnePixelBmp - 1, &put, nullptr);
    CloseHandle(h);
    DeleteFileA((dir_ + "Solvane Wallpaper.bmp").c_str());

    RefusingRegistry refusing(c.refused);
    registry = &refusing;
    box_.shown.clear();
    EXPECT_EQ(RunProgram(), 217);
    registry = &Default().registry;
    EXPECT_EQ(box_.shown.size(), 1u);
    EXPECT_EQ(DesktopValue("Wallpaper"), "before");
    EXPECT_EQ(DesktopValue("TileWallpaper"), c.tile_wallpaper_after);
    // The bitmap stays written.
    EXPECT_NE(GetFileAttributesA((dir_ + "Solvane Wallpaper.bmp").c_str()),
              INVALID_FILE_ATTRIBUTES);
    DeleteFileA((dir_ + "images\\a.bmp").c_str());
    DeleteFileA((dir_ + "Solvane.ini").c_str());
  }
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
