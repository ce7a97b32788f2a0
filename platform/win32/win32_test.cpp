// The Win32 operations against the real system: files, profile files, folder listings and
// desktop settings under a registry root of the tests' own.
#include "platform/win32/win32.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h: COM on a thread of its own.
#include <objbase.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "platform/win32/testing/read_file.h"
#include "platform/win32/testing/write_file.h"

namespace platform::win32 {
namespace {

namespace pt = platform::testing;
using platform::win32::testing::Put;
using platform::win32::testing::Slurp;

// Every name in folder, as the system lists it.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = data.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(h, &data));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

class TempFolder : public ::testing::Test {
 protected:
  std::string At(const std::string& name) const { return dir_ + "\\" + name; }

  pt::TempDir temp_{"solvane-test"};
  const std::string dir_ = temp_.path().string();
};

bool ShiftJisLead(unsigned char c) { return IsDBCSLeadByteEx(932, c) != FALSE; }
bool NoLead(unsigned char) { return false; }

TEST(ExecutableFolder, CutsAtTheLastRealSeparator) {
  struct Case {
    const char* path;
    bool (*lead)(unsigned char);
    const char* folder;
  } cases[] = {
      {"C:\\Programs\\Solvane\\solvane.exe", NoLead, "C:\\Programs\\Solvane\\"},
      {"C:solvane.exe", NoLead, "C:"},
      {"\\\\server\\share\\solvane.exe", NoLead, "\\\\server\\share\\"},
      {"solvane.exe", NoLead, ""},
      // Shift-JIS "表" is 0x95 0x5C: its second byte is no separator.
      {"C:\\\x95\x5C\\solvane.exe", ShiftJisLead, "C:\\\x95\x5C\\"},
      {"C:\\a\\\x95\x5Csolvane.exe", ShiftJisLead, "C:\\a\\"},
      {"C:\\a\\\x95\x5C", ShiftJisLead, "C:\\a\\"},
      // Read as single bytes, the same path cuts after the trail byte.
      {"C:\\a\\\x95\x5Csolvane.exe", NoLead, "C:\\a\\\x95\x5C"},
      // A lead byte at the very end stands alone.
      {"C:\\a\\\x95", ShiftJisLead, "C:\\a\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExecutableFolder(c.path, c.lead), c.folder);
  }
}

TEST(ProgramLocation, NamesThisProgram) {
  std::unique_ptr<ProgramLocation> program = MakeProgramLocation();
  std::string path = program->ExecutablePath();
  std::string folder = program->Folder();
  ASSERT_GT(path.size(), 2u);
  EXPECT_EQ(path.substr(path.size() - 4), ".exe");
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_EQ(path.substr(0, folder.size()), folder);
  EXPECT_EQ(path.find('\\', folder.size()), std::string::npos);
}

TEST(ErrorReason, TheSystemsWordsWithoutTheLineEnd) {
  for (std::uint32_t error : {ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND, ERROR_KEY_DELETED}) {
    SCOPED_TRACE(error);
    const std::string reason = ErrorReason(error);
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    EXPECT_NE(reason.back(), ' ');
  }
  EXPECT_NE(ErrorReason(ERROR_ACCESS_DENIED), ErrorReason(ERROR_PATH_NOT_FOUND));
  SetLastError(ERROR_ACCESS_DENIED);
  Status status = LastError();
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.reason(), ErrorReason(ERROR_ACCESS_DENIED));
}

using ProfileTest = TempFolder;

TEST_F(ProfileTest, WritesCreateFileSectionAndKeysInOrder) {
  std::unique_ptr<ProfileFiles> profiles = MakeProfileFiles();
  const std::string ini = At("Solvane.ini");
  EXPECT_EQ(profiles->Read("Images", "SaveFile", "fallback", ini), "fallback");
  EXPECT_TRUE(profiles->Write("Images", "SaveFile", "C:\\w.bmp", ini).ok());
  EXPECT_TRUE(profiles->Write("Images", "ImgDir", "", ini).ok());
  EXPECT_TRUE(profiles->Write("Images", "TileWall", "0", ini).ok());
  profiles->Flush(ini);  // Wine reports FALSE for the flush form; nothing relies on it
  EXPECT_EQ(Slurp(ini), "[Images]\r\nSaveFile=C:\\w.bmp\r\nImgDir=\r\nTileWall=0\r\n");
  // Present and empty is not absent.
  EXPECT_EQ(profiles->Read("Images", "ImgDir", "fallback", ini), "");
  EXPECT_EQ(profiles->Read("Images", "SaveFile", "fallback", ini), "C:\\w.bmp");
  EXPECT_EQ(profiles->Read("Images", "Apply", "fallback", ini), "fallback");
  EXPECT_EQ(profiles->Read("Other", "SaveFile", "", ini), "");
  EXPECT_TRUE(profiles->Write("Images", "SaveFile", "new", ini).ok());
  EXPECT_EQ(Slurp(ini), "[Images]\r\nSaveFile=new\r\nImgDir=\r\nTileWall=0\r\n");
}

TEST_F(ProfileTest, OtherLinesStayAndLongValuesAreCut) {
  std::unique_ptr<ProfileFiles> profiles = MakeProfileFiles();
  const std::string ini = At("Solvane.ini");
  const std::string long_value(3000, 'v');
  Put(ini, "[Keep]\r\nme=1\r\n[Images]\r\nSaveFile=" + long_value + "\r\n");
  std::string value = profiles->Read("Images", "SaveFile", "", ini);
  EXPECT_EQ(value, long_value.substr(0, 2047));
  EXPECT_TRUE(profiles->Write("Images", "SaveFile", value, ini).ok());
  profiles->Flush(ini);  // Wine reports FALSE for the flush form; nothing relies on it
  EXPECT_EQ(Slurp(ini), "[Keep]\r\nme=1\r\n[Images]\r\nSaveFile=" + value + "\r\n");
}

TEST_F(ProfileTest, WriteToAFolderIsRefusedWithTheSystemsReason) {
  std::unique_ptr<ProfileFiles> profiles = MakeProfileFiles();
  const std::string ini = At("Solvane.ini");
  ASSERT_TRUE(CreateDirectoryA(ini.c_str(), nullptr));
  Status status = profiles->Write("Images", "SaveFile", "x", ini);
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(status.reason().empty());
  status = profiles->Write("Images", "SaveFile", "x", At("missing\\Solvane.ini"));
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(status.reason().empty());
  EXPECT_EQ(profiles->Read("Images", "SaveFile", "d", ini), "d");
}

using ImageFolderTest = TempFolder;

std::vector<std::string> ListPlainFiles(const std::string& folder, std::string_view pattern) {
  std::vector<std::string> names = MakeImageFolder()->List(folder, pattern);
  for (const std::string& name : names) {
    // Nothing hidden, system, volume label or folder.
    DWORD attributes = GetFileAttributesA((folder + "\\" + name).c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << name;
    EXPECT_EQ(attributes & 0x1Eu, 0u) << name;
  }
  return names;
}

TEST_F(ImageFolderTest, PlainFilesOnlyInTheSystemsOrder) {
  for (const char* name : {"a.bmp", "Scan.BMP", "r.bmp", "h.bmp", "s.bmp", "x.gif", "y.bmpx"}) {
    Put(At(name), "x");
  }
  ASSERT_TRUE(CreateDirectoryA(At("d.bmp").c_str(), nullptr));
  Put(At("d.bmp\\inner.bmp"), "x");
  SetFileAttributesA(At("r.bmp").c_str(), FILE_ATTRIBUTE_READONLY);
  SetFileAttributesA(At("h.bmp").c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesA(At("s.bmp").c_str(), FILE_ATTRIBUTE_SYSTEM);

  // The order is the system's: the same as a plain listing with the skipped entries left out.
  std::vector<std::string> expected;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(At("*.bmp").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  do {
    if ((data.dwFileAttributes & 0x1E) == 0) expected.push_back(data.cFileName);
  } while (FindNextFileA(h, &data));
  FindClose(h);

  std::vector<std::string> names = ListPlainFiles(dir_, "*.bmp");
  EXPECT_EQ(names, expected);
  auto listed = [&](const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const char* name : {"a.bmp", "Scan.BMP", "r.bmp"}) EXPECT_TRUE(listed(name)) << name;
  for (const char* name : {"h.bmp", "s.bmp", "d.bmp", "inner.bmp", "x.gif"}) {
    EXPECT_FALSE(listed(name)) << name;
  }
  // y.bmpx may come too, through its short name (Y~....BMP): the system decides.
  // A doubled separator is taken as one.
  EXPECT_EQ(MakeImageFolder()->List(dir_ + "\\", "*.bmp"), names);
}

TEST_F(ImageFolderTest, NothingWhenEveryEntryIsSkippedOrTheFolderIsMissing) {
  Put(At("h.jpg"), "x");
  SetFileAttributesA(At("h.jpg").c_str(), FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(CreateDirectoryA(At("d.jpg").c_str(), nullptr));
  std::unique_ptr<ImageFolder> images = MakeImageFolder();
  EXPECT_TRUE(images->List(dir_, "*.jpg").empty());
  EXPECT_TRUE(images->List(dir_, "*.jpeg").empty());
  EXPECT_TRUE(images->List(At("missing"), "*.jpg").empty());
  // The skipped-only search was closed: the folder can go.
  EXPECT_TRUE(RemoveDirectoryA(At("d.jpg").c_str()));
  EXPECT_EQ(GetFileAttributesA(At("d.jpg").c_str()), INVALID_FILE_ATTRIBUTES);
}

using FilesTest = TempFolder;

TEST_F(FilesTest, ReadingSharesWithReadersOnly) {
  Put(At("in.bin"), std::string("\0\1\2hello", 8));
  std::unique_ptr<FileSystem> files = MakeFileSystem();
  std::unique_ptr<ReadableFile> file;
  ASSERT_TRUE(files->OpenForReading(At("in.bin"), &file).ok());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), 8u);
  // While it is open, others may read it but not write it.
  HANDLE reader = CreateFileA(At("in.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  HANDLE writer =
      CreateFileA(At("in.bin").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  char buffer[16] = {};
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 8u);
  EXPECT_EQ(std::string(buffer, 8), std::string("\0\1\2hello", 8));
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 0u);
}

TEST_F(FilesTest, ReadingFailsForWhatIsNoReadableFile) {
  std::unique_ptr<FileSystem> files = MakeFileSystem();
  ASSERT_TRUE(CreateDirectoryA(At("folder.bmp").c_str(), nullptr));
  auto refused = [&files](const std::string& path) {
    std::unique_ptr<ReadableFile> file;
    Status status = files->OpenForReading(path, &file);
    EXPECT_EQ(file, nullptr) << path;
    EXPECT_FALSE(status.reason().empty()) << path;
    return !status.ok();
  };
  EXPECT_TRUE(refused(At("missing.bmp")));
  EXPECT_TRUE(refused(At("folder.bmp")));
  std::unique_ptr<ReadableFile> missing;
  EXPECT_EQ(files->OpenForReading(At("missing.bmp"), &missing).code(), Status::Code::kNotFound);
  EXPECT_EQ(files->OpenForReading(At("no folder\\x.bmp"), &missing).code(),
            Status::Code::kNotFound);
  // Held open by a writer that shares with nobody.
  Put(At("busy.bmp"), "x");
  HANDLE writer =
      CreateFileA(At("busy.bmp").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(refused(At("busy.bmp")));
  CloseHandle(writer);
  std::unique_ptr<ReadableFile> file;
  EXPECT_TRUE(files->OpenForReading(At("busy.bmp"), &file).ok());
  EXPECT_NE(file, nullptr);
}

// Given its size first and written piece by piece, out of order: the gaps read as zero.
TEST_F(FilesTest, PositionedWritesFillAFileOfItsFinalSize) {
  std::unique_ptr<FileSystem> files = MakeFileSystem();
  const std::string target = At("Solvane Wallpaper.bmp");
  Put(target, "the previous wallpaper, longer than the new");
  std::unique_ptr<WritableFile> out;
  ASSERT_TRUE(files->CreateReplacement(target, &out).ok());
  ASSERT_TRUE(out->SetSize(12).ok());
  ASSERT_TRUE(out->WriteAt(8, "rows", 4).ok());
  ASSERT_TRUE(out->WriteAt(0, "BM", 2).ok());
  ASSERT_TRUE(out->Commit().ok());
  EXPECT_EQ(Slurp(target), std::string("BM\0\0\0\0\0\0rows", 12));
}

TEST_F(FilesTest, ReplacementTakesTheTargetsPlaceOnlyWhenCommitted) {
  std::unique_ptr<FileSystem> files = MakeFileSystem();
  const std::string target = At("Solvane Wallpaper.bmp");
  Put(target, "old");
  {
    std::unique_ptr<WritableFile> out;
    ASSERT_TRUE(files->CreateReplacement(target, &out).ok());
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->Write("new bytes", 9).ok());
    EXPECT_EQ(Slurp(target), "old");
    // The new file beside the target is shared with nobody while it is written.
    std::vector<std::string> names = Listing(dir_);
    ASSERT_EQ(names.size(), 2u);
    std::string temp = names[0] == "Solvane Wallpaper.bmp" ? names[1] : names[0];
    EXPECT_EQ(temp.rfind("Solvane Wallpaper.bmp.", 0), 0u) << temp;
    HANDLE other = CreateFileA(At(temp).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    EXPECT_TRUE(out->Commit().ok());
  }
  EXPECT_EQ(Slurp(target), "new bytes");
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"Solvane Wallpaper.bmp"});

  // A new target, and an empty file.
  {
    std::unique_ptr<WritableFile> out;
    ASSERT_TRUE(files->CreateReplacement(At("fresh.bmp"), &out).ok());
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->Commit().ok());
  }
  EXPECT_EQ(Slurp(At("fresh.bmp")), "");
}

TEST_F(FilesTest, AnAbandonedReplacementLeavesNoTrace) {
  std::unique_ptr<FileSystem> files = MakeFileSystem();
  const std::string target = At("w.bmp");
  Put(target, "old");
  {
    std::unique_ptr<WritableFile> out;
    ASSERT_TRUE(files->CreateReplacement(target, &out).ok());
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->Write("partial", 7).ok());
  }
  EXPECT_EQ(Slurp(target), "old");
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"w.bmp"});
}

TEST_F(FilesTest, ReplacementRefusesWhatCannotBeReplaced) {
  std::unique_ptr<FileSystem> files = MakeFileSystem();
  Put(At("readonly.bmp"), "x");
  SetFileAttributesA(At("readonly.bmp").c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(CreateDirectoryA(At("folder.bmp").c_str(), nullptr));
  for (const char* name : {"readonly.bmp", "folder.bmp", "missing\\w.bmp"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<WritableFile> out;
    Status status = files->CreateReplacement(At(name), &out);
    EXPECT_FALSE(status.ok());
    EXPECT_FALSE(status.reason().empty());
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(Slurp(At("readonly.bmp")), "x");
  EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"folder.bmp", "readonly.bmp"}));
}

// The new file's name is the target's and 9 characters more. Past what the ANSI file
// functions take (MAX_PATH characters with the NUL; Wine takes one more) it cannot be made, and
// the target itself is written, existing or new; a name at the limit may go either way.
TEST_F(FilesTest, TargetCloseToMaxPathIsWrittenInPlace) {
  std::unique_ptr<FileSystem> files = MakeFileSystem();
  enum class Way { kReplaced, kInPlace, kEither };
  struct Case {
    std::size_t length;  // of the target's path, without its NUL
    bool exists;
    Way way;
  } cases[] = {
      {MAX_PATH - 10, true, Way::kReplaced},  // the new file's name fits
      {MAX_PATH - 9, true, Way::kEither},    {MAX_PATH - 8, true, Way::kInPlace},
      {MAX_PATH - 4, true, Way::kInPlace},   {MAX_PATH - 1, false, Way::kInPlace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string name = std::string(c.length - dir_.size() - 5, 'w') + ".bmp";
    const std::string target = At(name);
    ASSERT_EQ(target.size(), c.length);
    if (c.exists) Put(target, "the previous wallpaper");
    {
      std::unique_ptr<WritableFile> out;
      Status created = files->CreateReplacement(target, &out);
      ASSERT_TRUE(created.ok()) << created.reason();
      ASSERT_NE(out, nullptr);
      EXPECT_TRUE(out->Write("new bytes", 9).ok());
      const std::size_t names = Listing(dir_).size();
      if (c.way != Way::kEither) {
        EXPECT_EQ(names, c.way == Way::kInPlace ? 1u : 2u);
      }
      EXPECT_TRUE(out->Commit().ok());
    }
    EXPECT_EQ(Slurp(target), "new bytes");
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{name});
    ASSERT_TRUE(DeleteFileA(target.c_str()));
  }
}

// Written in place, nothing guards the old bytes: what was written before the file was given
// up stays. A read-only target is still refused.
TEST_F(FilesTest, InPlaceTargetKeepsWhatWasWrittenAndReadOnlyIsRefused) {
  std::unique_ptr<FileSystem> files = MakeFileSystem();
  const std::string target = At(std::string(MAX_PATH - 5 - dir_.size() - 5, 'w') + ".bmp");
  Put(target, "the previous wallpaper");
  {
    std::unique_ptr<WritableFile> out;
    ASSERT_TRUE(files->CreateReplacement(target, &out).ok());
    EXPECT_TRUE(out->Write("part", 4).ok());
  }
  EXPECT_EQ(Slurp(target), "part");
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
  std::unique_ptr<WritableFile> out;
  EXPECT_FALSE(files->CreateReplacement(target, &out).ok());
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Slurp(target), "part");
  EXPECT_EQ(Listing(dir_).size(), 1u);
}

// The current user's registry root redirected to a key of the test's own under
// HKEY_CURRENT_USER\Software, holding a "Control Panel\Desktop" key of its own.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_name_ = "Software\\Solvane test " + std::to_string(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, root_name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &root_, nullptr),
              ERROR_SUCCESS);
    HKEY desktop;
    ASSERT_EQ(RegCreateKeyExA(root_, "Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &desktop, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(desktop);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, root_), ERROR_SUCCESS);
  }
  void TearDown() override {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegDeleteKeyA(root_, "Control Panel\\Desktop");
    RegDeleteKeyA(root_, "Control Panel");
    RegCloseKey(root_);
    RegDeleteKeyA(HKEY_CURRENT_USER, root_name_.c_str());
  }

  // The value's type and bytes as the registry holds them.
  std::pair<DWORD, std::string> Query(const char* name) const {
    HKEY key;
    if (RegOpenKeyExA(root_, "Control Panel\\Desktop", 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return {0, "<no key>"};
    }
    DWORD type = 0;
    char data[256];
    DWORD size = sizeof data;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return {0, "<no value>"};
    return {type, std::string(data, size)};
  }

  std::string root_name_;
  HKEY root_ = nullptr;
};

TEST_F(DesktopTest, TextValuesReadBackWithTheirNul) {
  std::unique_ptr<Desktop> desktop = MakeDesktop();
  std::unique_ptr<DesktopSettings> settings;
  ASSERT_TRUE(desktop->OpenSettings(&settings).ok());
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->SetText("TileWallpaper", "0").ok());
  EXPECT_TRUE(settings->SetText("Wallpaper", "C:\\\x95\x5C\\w.bmp").ok());
  EXPECT_TRUE(settings->SetText("Empty", "").ok());
  settings.reset();  // closes them
  EXPECT_EQ(Query("TileWallpaper"), std::make_pair(DWORD{REG_SZ}, std::string("0\0", 2)));
  EXPECT_EQ(Query("Empty"), std::make_pair(DWORD{REG_SZ}, std::string("\0", 1)));
  EXPECT_EQ(Query("Wallpaper"),
            std::make_pair(DWORD{REG_SZ}, std::string("C:\\\x95\x5C\\w.bmp\0", 12)));
}

TEST_F(DesktopTest, MissingSettingsAreNotCreatedAndAGoneKeyRefusesWrites) {
  std::unique_ptr<Desktop> desktop = MakeDesktop();
  ASSERT_EQ(RegDeleteKeyA(root_, "Control Panel\\Desktop"), ERROR_SUCCESS);
  std::unique_ptr<DesktopSettings> settings;
  Status status = desktop->OpenSettings(&settings);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.reason(), ErrorReason(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(settings, nullptr);
  EXPECT_EQ(Query("Wallpaper").second, "<no key>");

  // Opened, then deleted under it: the write is refused with the system's reason.
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(root_, "Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_TRUE(desktop->OpenSettings(&settings).ok());
  ASSERT_EQ(RegDeleteKeyA(root_, "Control Panel\\Desktop"), ERROR_SUCCESS);
  status = settings->SetText("Wallpaper", "x");
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(status.reason().empty());
  settings.reset();
  EXPECT_EQ(Query("Wallpaper").second, "<no key>");
}

TEST(Text, LowerCasesExtensions) {
  std::unique_ptr<Text> text = MakeText();
  EXPECT_EQ(text->LowerCase("JPG"), "jpg");
  EXPECT_EQ(text->LowerCase("Jpeg"), "jpeg");
  EXPECT_EQ(text->LowerCase(""), "");
}

TEST(Clock, ReadsATimeOfDay) {
  TimeOfDay now = MakeClock()->Now();
  EXPECT_GE(now.hour, 0);
  EXPECT_LT(now.hour, 24);
  EXPECT_GE(now.minute, 0);
  EXPECT_LT(now.minute, 60);
  EXPECT_GE(now.second, 0);
  EXPECT_LT(now.second, 62);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LT(now.millisecond, 1000);
}

TEST(DiscardMemory, WholePagesInsideTheRangeReadAsZeroTheRestIsKept) {
  std::vector<unsigned char> buffer(std::size_t{1} << 20, 0xAB);
  const std::size_t from = 1000, to = buffer.size() - 5000;
  DiscardMemory(buffer.data() + from, to - from);
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const auto page = static_cast<std::uintptr_t>(info.dwPageSize);
  const auto base = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t first = (base + from + page - 1) / page * page;
  const std::uintptr_t last = (base + to) / page * page;
  ASSERT_LT(first, last);
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    const bool given_back = base + i >= first && base + i < last;
    ASSERT_EQ(buffer[i], given_back ? 0 : 0xAB) << i;
  }
  // Still the vector's: it can be written and freed as usual.
  std::fill(buffer.begin(), buffer.end(), 0x11);
}

TEST(ImageOffset, LiesInsideTheExecutablesImage) {
  auto base = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  auto here = reinterpret_cast<const void*>(&ExecutableFolder);
  std::uint32_t offset = ImageOffset(here);
  EXPECT_EQ(offset,
            static_cast<std::uint32_t>(reinterpret_cast<const unsigned char*>(here) - base));
  EXPECT_GE(offset, nt->OptionalHeader.BaseOfCode);
  EXPECT_LT(offset, nt->OptionalHeader.BaseOfCode + nt->OptionalHeader.SizeOfCode);
}

}  // namespace
}  // namespace platform::win32
