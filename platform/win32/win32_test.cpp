// The Win32 operations against the real system: files, profile files, directory search and
// registry keys made by the tests themselves.
#include <windows.h>
#undef MessageBox

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace platform::win32 {
namespace {

std::string Slurp(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string out;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  CloseHandle(h);
  return out;
}

void Put(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  DWORD put = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(h);
  ASSERT_EQ(put, bytes.size());
}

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
  void SetUp() override {
    char base[MAX_PATH + 1];
    ASSERT_NE(GetTempPathA(sizeof base, base), 0u);
    for (unsigned i = 0; dir_.empty(); ++i) {
      std::string candidate = std::string(base) + "solvane-test-" +
                              std::to_string(GetCurrentProcessId()) + "-" + std::to_string(i);
      if (CreateDirectoryA(candidate.c_str(), nullptr)) dir_ = candidate;
      ASSERT_LT(i, 1000u);
    }
  }
  void TearDown() override { Remove(dir_); }
  static void Remove(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      for (const std::string& name : Listing(path)) Remove(path + "\\" + name);
      RemoveDirectoryA(path.c_str());
    } else {
      DeleteFileA(path.c_str());
    }
  }
  std::string At(const std::string& name) const { return dir_ + "\\" + name; }
  std::string dir_;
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

TEST(ExecutablePath, NamesThisProgram) {
  Win32ExecutablePath executable;
  std::string path = executable.Path();
  std::string folder = executable.Folder();
  ASSERT_GT(path.size(), 2u);
  EXPECT_EQ(path.substr(path.size() - 4), ".exe");
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_EQ(path.substr(0, folder.size()), folder);
  EXPECT_EQ(path.find('\\', folder.size()), std::string::npos);
}

using ProfileTest = TempFolder;

TEST_F(ProfileTest, WritesCreateFileSectionAndKeysInOrder) {
  Win32ProfileFiles profiles;
  const std::string ini = At("Solvane.ini");
  EXPECT_EQ(profiles.Read("Images", "SaveFile", "fallback", ini), "fallback");
  EXPECT_TRUE(profiles.Write("Images", "SaveFile", "C:\\w.bmp", ini));
  EXPECT_TRUE(profiles.Write("Images", "ImgDir", "", ini));
  EXPECT_TRUE(profiles.Write("Images", "TileWall", "0", ini));
  profiles.Flush(ini);  // Wine reports FALSE for the flush form; nothing relies on it
  EXPECT_EQ(Slurp(ini), "[Images]\r\nSaveFile=C:\\w.bmp\r\nImgDir=\r\nTileWall=0\r\n");
  // Present and empty is not absent.
  EXPECT_EQ(profiles.Read("Images", "ImgDir", "fallback", ini), "");
  EXPECT_EQ(profiles.Read("Images", "SaveFile", "fallback", ini), "C:\\w.bmp");
  EXPECT_EQ(profiles.Read("Images", "Apply", "fallback", ini), "fallback");
  EXPECT_EQ(profiles.Read("Other", "SaveFile", "", ini), "");
  EXPECT_TRUE(profiles.Write("Images", "SaveFile", "new", ini));
  EXPECT_EQ(Slurp(ini), "[Images]\r\nSaveFile=new\r\nImgDir=\r\nTileWall=0\r\n");
}

TEST_F(ProfileTest, OtherLinesStayAndLongValuesAreCut) {
  Win32ProfileFiles profiles;
  const std::string ini = At("Solvane.ini");
  const std::string long_value(3000, 'v');
  Put(ini, "[Keep]\r\nme=1\r\n[Images]\r\nSaveFile=" + long_value + "\r\n");
  std::string value = profiles.Read("Images", "SaveFile", "", ini);
  EXPECT_EQ(value, long_value.substr(0, 2047));
  EXPECT_TRUE(profiles.Write("Images", "SaveFile", value, ini));
  profiles.Flush(ini);  // Wine reports FALSE for the flush form; nothing relies on it
  EXPECT_EQ(Slurp(ini), "[Keep]\r\nme=1\r\n[Images]\r\nSaveFile=" + value + "\r\n");
}

TEST_F(ProfileTest, WriteToAFolderIsRefused) {
  Win32ProfileFiles profiles;
  const std::string ini = At("Solvane.ini");
  ASSERT_TRUE(CreateDirectoryA(ini.c_str(), nullptr));
  EXPECT_FALSE(profiles.Write("Images", "SaveFile", "x", ini));
  EXPECT_FALSE(profiles.Write("Images", "SaveFile", "x", At("missing\\Solvane.ini")));
  EXPECT_EQ(profiles.Read("Images", "SaveFile", "d", ini), "d");
}

using SearchTest = TempFolder;

std::vector<std::string> SearchAll(const std::string& search_text) {
  Win32DirectorySearch directories;
  std::vector<std::string> names;
  FindData entry;
  std::unique_ptr<Search> search = directories.FindFirst(search_text, entry);
  if (!search) return names;
  do {
    EXPECT_EQ(entry.attributes & 0x1Eu, 0u) << entry.name;
    names.push_back(entry.name);
  } while (search->Next(entry));
  return names;
}

TEST_F(SearchTest, PlainFilesOnlyInTheSystemsOrder) {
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

  std::vector<std::string> names = SearchAll(At("*.bmp"));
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
  EXPECT_EQ(SearchAll(dir_ + "\\\\*.bmp"), names);
}

TEST_F(SearchTest, NothingWhenEveryEntryIsSkippedOrTheFolderIsMissing) {
  Put(At("h.jpg"), "x");
  SetFileAttributesA(At("h.jpg").c_str(), FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(CreateDirectoryA(At("d.jpg").c_str(), nullptr));
  Win32DirectorySearch directories;
  FindData entry;
  EXPECT_EQ(directories.FindFirst(At("*.jpg"), entry), nullptr);
  EXPECT_EQ(directories.FindFirst(At("*.jpeg"), entry), nullptr);
  EXPECT_EQ(directories.FindFirst(At("missing\\*.jpg"), entry), nullptr);
  // The skipped-only search was closed: the folder can go.
  TempFolder::Remove(At("d.jpg"));
  EXPECT_EQ(GetFileAttributesA(At("d.jpg").c_str()), INVALID_FILE_ATTRIBUTES);
}

using FilesTest = TempFolder;

TEST_F(FilesTest, ReadingSharesWithReadersOnly) {
  Put(At("in.bin"), std::string("\0\1\2hello", 8));
  Win32Files files;
  std::unique_ptr<ReadableFile> file = files.OpenForReading(At("in.bin"));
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
  Win32Files files;
  ASSERT_TRUE(CreateDirectoryA(At("folder.bmp").c_str(), nullptr));
  EXPECT_EQ(files.OpenForReading(At("missing.bmp")), nullptr);
  EXPECT_EQ(files.OpenForReading(At("folder.bmp")), nullptr);
  // Held open by a writer that shares with nobody.
  Put(At("busy.bmp"), "x");
  HANDLE writer =
      CreateFileA(At("busy.bmp").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(files.OpenForReading(At("busy.bmp")), nullptr);
  CloseHandle(writer);
  EXPECT_NE(files.OpenForReading(At("busy.bmp")), nullptr);
}

TEST_F(FilesTest, ReplacementTakesTheTargetsPlaceOnlyWhenCommitted) {
  Win32Files files;
  const std::string target = At("Solvane Wallpaper.bmp");
  Put(target, "old");
  {
    std::unique_ptr<WritableFile> out = files.CreateReplacement(target);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Write("new bytes", 9), 9u);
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
    EXPECT_TRUE(out->Commit());
  }
  EXPECT_EQ(Slurp(target), "new bytes");
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"Solvane Wallpaper.bmp"});

  // A new target, and an empty file.
  {
    std::unique_ptr<WritableFile> out = files.CreateReplacement(At("fresh.bmp"));
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->Commit());
  }
  EXPECT_EQ(Slurp(At("fresh.bmp")), "");
}

TEST_F(FilesTest, AnAbandonedReplacementLeavesNoTrace) {
  Win32Files files;
  const std::string target = At("w.bmp");
  Put(target, "old");
  {
    std::unique_ptr<WritableFile> out = files.CreateReplacement(target);
    ASSERT_NE(out, nullptr);
    out->Write("partial", 7);
  }
  EXPECT_EQ(Slurp(target), "old");
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"w.bmp"});
}

TEST_F(FilesTest, ReplacementRefusesWhatCannotBeReplaced) {
  Win32Files files;
  Put(At("readonly.bmp"), "x");
  SetFileAttributesA(At("readonly.bmp").c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(CreateDirectoryA(At("folder.bmp").c_str(), nullptr));
  EXPECT_EQ(files.CreateReplacement(At("readonly.bmp")), nullptr);
  EXPECT_EQ(files.CreateReplacement(At("folder.bmp")), nullptr);
  EXPECT_EQ(files.CreateReplacement(At("missing\\w.bmp")), nullptr);
  EXPECT_EQ(Slurp(At("readonly.bmp")), "x");
  EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"folder.bmp", "readonly.bmp"}));
}

// A key of the test's own under HKEY_CURRENT_USER\Software.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sub_key_ = "Software\\Solvane test " + std::to_string(GetCurrentProcessId());
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, sub_key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void TearDown() override { RegDeleteKeyA(HKEY_CURRENT_USER, sub_key_.c_str()); }

  // The value's type and bytes as the registry holds them.
  std::pair<DWORD, std::string> Query(const char* name) const {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, sub_key_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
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

  static std::vector<std::uint8_t> Sz(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
  }

  std::string sub_key_;
};

TEST_F(RegistryTest, TextValuesReadBackWithTheirNul) {
  Win32Registry registry;
  std::unique_ptr<RegistryKey> key = registry.OpenCurrentUserKey(sub_key_, kKeyAllAccess);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->SetValue("TileWallpaper", kRegSz, Sz("0")), 0);
  EXPECT_EQ(key->SetValue("Wallpaper", kRegSz, Sz("C:\\\x95\x5C\\w.bmp")), 0);
  EXPECT_EQ(key->SetValue("Empty", kRegSz, Sz("")), 0);
  key.reset();  // closes it
  EXPECT_EQ(Query("TileWallpaper"), std::make_pair(DWORD{REG_SZ}, std::string("0\0", 2)));
  EXPECT_EQ(Query("Empty"), std::make_pair(DWORD{REG_SZ}, std::string("\0", 1)));
  EXPECT_EQ(Query("Wallpaper").first, DWORD{REG_SZ});
}

TEST_F(RegistryTest, MissingKeysAreNotCreatedAndReadOnlyKeysRefuseWrites) {
  Win32Registry registry;
  EXPECT_EQ(registry.OpenCurrentUserKey(sub_key_ + "\\missing", kKeyAllAccess), nullptr);
  HKEY probe;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, (sub_key_ + "\\missing").c_str(), 0, KEY_READ, &probe),
            ERROR_SUCCESS);
  std::unique_ptr<RegistryKey> key = registry.OpenCurrentUserKey(sub_key_, KEY_READ);
  ASSERT_NE(key, nullptr);
  EXPECT_NE(key->SetValue("Wallpaper", kRegSz, Sz("x")), 0);
  EXPECT_EQ(Query("Wallpaper").second, "<no value>");
}

TEST(Text, LowerCasesExtensions) {
  Win32Text text;
  EXPECT_EQ(text.LowerCase("JPG"), "jpg");
  EXPECT_EQ(text.LowerCase("Jpeg"), "jpeg");
  EXPECT_EQ(text.LowerCase(""), "");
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
