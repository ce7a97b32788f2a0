// The POSIX profile files: what a write leaves, the writes refused, and several processes
// writing one file at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "formats/ini_text.h"
#include "platform/posix/posix.h"
#include "platform/testing/children.h"
#include "platform/testing/temp_dir.h"

namespace platform::posix {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

TEST(ProfileFiles, WriteThenRead) {
  TempDir dir("solvane-ini");
  const std::string file = (dir / "Solvane.ini").string();
  auto profiles = NewProfileFiles();
  // No file exists yet: the failed read gives the fallback, and the write below creates the file.
  EXPECT_EQ(profiles->Read("Images", "Apply", "fallback", file), "fallback");
  ASSERT_TRUE(profiles->Write("Images", "Apply", "1", file).ok());
  profiles->Flush(file);
  EXPECT_EQ(ReadFile(file), "[Images]\nApply=1\n");
  // Section and key were stored as Images and Apply and must be found in another case too.
  EXPECT_EQ(profiles->Read("images", "APPLY", "fallback", file), "1");
}

// Several values at once end as one write after another leaves the file, in one replacement.
TEST(ProfileFiles, WriteAllIsOneWriteAfterAnother) {
  TempDir dir("solvane-ini");
  // The section is already there in another case with a spaced key, and Apply stands under [Other]
  // alone, so the writes have to change one line and add others without touching the second
  // section.
  const std::string text = "; kept\n[images]\nTileWall = 2\n[Other]\nApply=9\n";
  const std::string one_by_one = (dir / "one.ini").string(), at_once = (dir / "all.ini").string();
  WriteFile(one_by_one, text);
  WriteFile(at_once, text);
  auto profiles = NewProfileFiles();
  const ProfileFiles::Entry entries[] = {
      {"SaveFile", "/w.bmp"}, {"ImgDir", ""}, {"TileWall", "x y"}, {"Apply", "0"}};
  for (const auto& e : entries)
    ASSERT_TRUE(profiles->Write("Images", e.key, e.value, one_by_one).ok());
  struct stat before;
  ASSERT_EQ(stat(at_once.c_str(), &before), 0);
  ASSERT_TRUE(profiles->WriteAll("Images", entries, at_once).ok());
  EXPECT_EQ(ReadFile(at_once), ReadFile(one_by_one));
  struct stat after;
  ASSERT_EQ(stat(at_once.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place

  // A refusal stores none of them.
  chmod(at_once.c_str(), 0444);
  EXPECT_FALSE(profiles->WriteAll("Images", std::span(entries).first(1), at_once).ok());
  EXPECT_EQ(ReadFile(at_once), ReadFile(one_by_one));
}

TEST(ProfileFiles, ReadGivesWhatACBufferHolds) {
  TempDir dir("solvane-ini");
  const std::string file = (dir / "Solvane.ini").string();
  // The length 17 counts the zero byte inside the literal; without it the string would end after
  // "nul=a" and lose the rest of the line and the next key.
  WriteFile(file, std::string("[S]\nnul=a\0b\nlong=", 17) + std::string(3000, 'x') + "\n");
  auto profiles = NewProfileFiles();
  EXPECT_EQ(profiles->Read("S", "nul", "", file), "a");
  // The 3000 bytes exceed kMaxValue, so AsCText cuts the value to that length.
  EXPECT_EQ(profiles->Read("S", "long", "", file), std::string(ProfileFiles::kMaxValue, 'x'));
}

TEST(ProfileFiles, RefusedWritesNameTheReason) {
  TempDir dir("solvane-ini");
  fs::create_directory(dir / "folder.ini");
  WriteFile(dir / "readonly.ini", "[S]\nk=v\n");
  fs::permissions(dir / "readonly.ini", fs::perms::owner_read);
  // The reasons are the system's bare words, without the file's name. For folder.ini the read
  // fails with EISDIR, which is not kNotFound, so WriteAll stops there; readonly.ini can be read
  // and is refused when it comes to be replaced.
  struct Case {
    const char* name;
    fs::path file;
    const char* reason;
  } cases[] = {
      {"missing folder", dir / "missing" / "Solvane.ini", "No such file or directory"},
      {"a folder in the file's place", dir / "folder.ini", "Is a directory"},
      {"read-only file", dir / "readonly.ini", "Permission denied"},
  };
  auto profiles = NewProfileFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status status = profiles->Write("S", "k", "new", c.file.string());
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.reason(), c.reason);
  }
  EXPECT_EQ(ReadFile(dir / "readonly.ini"), "[S]\nk=v\n");
}

TEST(ProfileFiles, UnreadableFileIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir dir("solvane-ini");
  const fs::path file = dir / "Solvane.ini";
  WriteFile(file, "[S]\nk=v\n");
  // With write permission alone the read fails with EACCES. If WriteAll took that for a missing
  // file, it would put a text holding just the new entry in place of k=v.
  fs::permissions(file, fs::perms::owner_write);
  Status status = NewProfileFiles()->Write("S", "other", "x", file.string());
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.reason(), "Permission denied");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadFile(file), "[S]\nk=v\n");
}

// A write reads the file, changes the text and replaces the file. Unless the lock covers all three
// steps, two writers can start from the same text and the later replacement drops the earlier
// one's value. The 96 writes here have to leave 65 keys beside the note.
TEST(ProfileFiles, ConcurrentWritersLoseNoValue) {
  TempDir dir("solvane-ini");
  const std::string file = (dir / "Solvane.ini").string();
  const std::string head = "; kept\n[Other]\nnote=" + std::string(5000, 'n') + "\n";
  WriteFile(file, head);

  constexpr int kWriters = 32;
  // Each writer: a value every writer sets, and two of its own.
  EXPECT_TRUE(platform::testing::ForkAndWait(kWriters, [&file](int i) {
    auto profiles = NewProfileFiles();
    const std::string n = std::to_string(i);
    // The && stops at the first refused write and makes the child's result false.
    return profiles->Write("Images", "Shared", n, file).ok() &&
           profiles->Write("Images", "Own" + n, n, file).ok() &&
           profiles->Write("Writer" + n, "Key", n, file).ok();
  }));

  const std::string text = ReadFile(file);
  EXPECT_EQ(text.substr(0, head.size()), head);
  const std::optional<std::string> shared = formats::ini::Find(text, "Images", "Shared");
  ASSERT_TRUE(shared);
  // Which writer comes last is left to chance, so each number from 0 to 31 is accepted.
  EXPECT_GE(std::stoi(*shared), 0);
  EXPECT_LT(std::stoi(*shared), kWriters);
  for (int i = 0; i < kWriters; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(formats::ini::Find(text, "Images", "Own" + n), n);
    EXPECT_EQ(formats::ini::Find(text, "Writer" + n, "Key"), n);
  }
  // Nothing but the file and its lock: no replacement was left behind.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.insert(entry.path().filename());
  }
  // The lock file stays beside the settings file after use, so it is expected here; a leftover
  // replacement would show as a third name.
  EXPECT_EQ(names, (std::set<std::string>{"Solvane.ini", "Solvane.ini.lock"}));
}

}  // namespace
}  // namespace platform::posix
