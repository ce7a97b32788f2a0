// Whole runs in-process on the real Win32 operations, with the program folder moved to a
// temporary folder and the faults that Wine cannot be made to produce injected by wrappers.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/run.h"
#include "desktops/windows/testing/fake_desktop_wallpaper.h"
#include "imagepick/imagepick.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/wrappers.h"
#include "platform/win32/testing/read_file.h"

namespace {

namespace pt = platform::testing;
using platform::win32::testing::Slurp;
using namespace platform;

using pt::ExitCalled;
using pt::RecordingReport;
using pt::ThrowingProcess;

// The real platform with the program in a fresh temporary folder, the desktop recorded, the
// error report recorded and the process exit turned into an exception.
class RunTest : public ::testing::Test {
 protected:
  Platform Wrapped() {
    Platform& real = Default();
    return Platform{folder_,    real.profiles, real.images, real.files, desktop_,
                    real.clock, real.display,  report_,     process_,   real.text};
  }

  // Runs the program; the exit code of a completed run, or the one given to Exit.
  int RunProgram() {
    Platform platform = Wrapped();
    try {
      return app::ProgramMain(platform, desktops::Default());
    } catch (const ExitCalled& e) {
      return e.code;
    }
  }

  pt::TempDir temp_{"solvane-run"};
  const std::string dir_ = temp_.folder();
  pt::FixedFolder folder_{Default().program, dir_};
  pt::RecordingDesktop desktop_{Default().desktop};
  RecordingReport report_;
  ThrowingProcess process_;
};

TEST_F(RunTest, CompletedRunShowsNothing) {
  ASSERT_TRUE(CreateDirectoryA((dir_ + "images").c_str(), nullptr));
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_TRUE(report_.shown.empty());
  EXPECT_NE(GetFileAttributesA((dir_ + "Solvane.ini").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(RunTest, FailureShowsTheRuntimeErrorBoxNamingCodeInTheImage) {
  ASSERT_TRUE(CreateDirectoryA((dir_ + "Solvane.ini").c_str(), nullptr));
  EXPECT_EQ(RunProgram(), 217);
  ASSERT_EQ(report_.shown.size(), 1u);
  // "caption|text|cause"; the box shows the caption and the text.
  const std::string prefix = "Error|Runtime error 217 at ";
  const std::string& shown = report_.shown[0];
  ASSERT_GE(shown.size(), prefix.size() + 9) << shown;
  EXPECT_EQ(shown.substr(0, prefix.size()), prefix);
  const std::string hex = shown.substr(prefix.size(), 8);
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << shown;
  std::uint32_t offset = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
  // The cause names the settings file that could not be written.
  const std::string cause = shown.substr(prefix.size() + 8);
  EXPECT_EQ(cause.rfind("|" + dir_ + "Solvane.ini", 0), 0u) << shown;
  // An offset into this executable's code.
  auto base = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  EXPECT_GE(offset, nt->OptionalHeader.BaseOfCode);
  EXPECT_LT(offset, nt->OptionalHeader.BaseOfCode + nt->OptionalHeader.SizeOfCode);
}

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

    desktop_.refused = {c.refused};
    report_.shown.clear();
    EXPECT_EQ(RunProgram(), 217);
    ASSERT_EQ(report_.shown.size(), 1u);
    // The cause carries the desktop's reason.
    EXPECT_NE(report_.shown[0].find("refused by the test"), std::string::npos) << report_.shown[0];
    EXPECT_EQ(DesktopValue("Wallpaper"), "before");
    EXPECT_EQ(DesktopValue("TileWallpaper"), c.tile_wallpaper_after);
    // The bitmap stays written.
    EXPECT_NE(GetFileAttributesA((dir_ + "Solvane Wallpaper.bmp").c_str()),
              INVALID_FILE_ATTRIBUTES);
    DeleteFileA((dir_ + "images\\a.bmp").c_str());
    DeleteFileA((dir_ + "Solvane.ini").c_str());
  }
}

void PutFile(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(h);
}

// With a Style, WallpaperStyle is the third value written; refused, it ends the run with the
// registry-write failure naming it, the first two values written.
TEST_F(RunTest, RefusedWallpaperStyleEndsTheRunNamingIt) {
  SetDesktopValue("TileWallpaper", "before");
  SetDesktopValue("Wallpaper", "before");
  SetDesktopValue("WallpaperStyle", "before");
  ASSERT_TRUE(CreateDirectoryA((dir_ + "images").c_str(), nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  PutFile(dir_ + "images\\a.bmp", std::string(kOnePixelBmp, sizeof kOnePixelBmp - 1));
  PutFile(dir_ + "Solvane.ini", "[Images]\r\nTileWall=1\r\nStyle=fit\r\n");
  desktop_.refused = {"WallpaperStyle"};
  EXPECT_EQ(RunProgram(), 217);
  ASSERT_EQ(report_.shown.size(), 1u);
  EXPECT_NE(report_.shown[0].find("|'WallpaperStyle' の設定に失敗しました: refused by the test"),
            std::string::npos)
      << report_.shown[0];
  EXPECT_EQ(DesktopValue("TileWallpaper"), "0");
  EXPECT_EQ(DesktopValue("Wallpaper"), dir_ + "Solvane Wallpaper.bmp");
  EXPECT_EQ(DesktopValue("WallpaperStyle"), "before");
  DeleteFileA((dir_ + "images\\a.bmp").c_str());
  DeleteFileA((dir_ + "Solvane.ini").c_str());
  DeleteFileA((dir_ + "Solvane Wallpaper.bmp").c_str());
}

// With PerMonitor, each monitor of the desktop wallpaper object (the test's own: Wine has none)
// gets a picture of its own: SaveFile the left one, "Solvane Wallpaper 2.bmp" beside it the
// right one, the desktop settings naming SaveFile; shown with Apply, the position once.
TEST_F(RunTest, PerMonitorGivesEachMonitorItsOwnBitmap) {
  namespace wt = desktops::testing;
  ASSERT_TRUE(CreateDirectoryA((dir_ + "images").c_str(), nullptr));
  for (char variant : {'a', 'b', 'c'}) {
    std::string bmp(kOnePixelBmp, sizeof kOnePixelBmp - 1);
    bmp[54] = variant;
    PutFile(dir_ + "images\\" + variant + ".bmp", bmp);
  }
  const std::string first = dir_ + "Solvane Wallpaper.bmp";
  const std::string second = dir_ + "Solvane Wallpaper 2.bmp";
  for (const char* apply : {"1", "0"}) {
    SCOPED_TRACE(apply);
    wt::FakeDesktopWallpaper fake(
        {{L"\\\\?\\DISPLAY#R", 1920, 0, 2944, 768}, {L"\\\\?\\DISPLAY#L", 0, 0, 1920, 1080}});
    ASSERT_TRUE(fake.registered());
    PutFile(dir_ + "Solvane.ini",
            std::string("[Images]\r\nStyle=fill\r\nPerMonitor=1\r\nApply=") + apply + "\r\n");
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(report_.shown.empty());
    const std::string left = Slurp(first), right = Slurp(second);
    EXPECT_EQ(left.size(), sizeof kOnePixelBmp - 1);
    EXPECT_EQ(right.size(), sizeof kOnePixelBmp - 1);
    EXPECT_NE(left, right) << "one picture on both monitors";
    EXPECT_EQ(DesktopValue("Wallpaper"), first);
    EXPECT_EQ(DesktopValue("WallpaperStyle"), "10");
    std::vector<std::wstring> expected;
    if (apply[0] == '1') {
      expected = {L"SetPosition 4",
                  L"SetWallpaper \\\\?\\DISPLAY#L|" + std::wstring(first.begin(), first.end()),
                  L"SetWallpaper \\\\?\\DISPLAY#R|" + std::wstring(second.begin(), second.end())};
    }
    EXPECT_EQ(fake.calls(), expected);
    EXPECT_EQ(fake.held(), 0);
    DeleteFileA(first.c_str());
    DeleteFileA(second.c_str());
  }
}

TEST(Generator, WorkedDrawIn32BitCode) {
  const TimeOfDay time{12, 34, 56, 789};
  imagepick::Random random = imagepick::Random::FromTimeOfDay(time);
  EXPECT_EQ(random.Below(10), 4u);
  // The next draw is that of the seed the worked draw leaves.
  EXPECT_EQ(random.Below(0xFFFFFFFFu), imagepick::Random(2099557098u).Below(0xFFFFFFFFu));
  EXPECT_EQ(imagepick::Random::FromTimeOfDay(time).Below(100), 48u);
}

}  // namespace
