#include "platform/posix/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/testing/temp_dir.h"

namespace platform::posix {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

class ReplacementTest : public ::testing::Test {
 protected:
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_.path()), {}));
  }
  TempDir dir_{"solvane-replace"};
};

TEST_F(ReplacementTest, CommitReplacesAndKeepsPermissions) {
  for (Durability durability : {Durability::kSynced, Durability::kUnsynced}) {
    fs::path target = dir_ / "f";
    WriteFile(target, "old");
    chmod(target.c_str(), 0640);
    {
      Replacement r(target.string(), durability);
      ASSERT_TRUE(r.ok()) << r.status().reason();
      EXPECT_TRUE(r.Write("new", 3).ok());
      EXPECT_EQ(ReadFile(target), "old");
      EXPECT_TRUE(r.Commit().ok());
    }
    EXPECT_EQ(ReadFile(target), "new");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Entries(), 1u);
  }
}

TEST_F(ReplacementTest, AbandonedReplacementLeavesNoTrace) {
  fs::path target = dir_ / "f";
  WriteFile(target, "old");
  {
    Replacement r(target.string());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.Write("partial", 7).ok());
  }
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(ReplacementTest, WritesThroughASymbolicLink) {
  fs::path real = dir_ / "real", link = dir_ / "link";
  WriteFile(real, "old");
  fs::create_symlink(real, link);
  Replacement r(link.string());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.Write("new", 3).ok());
  ASSERT_TRUE(r.Commit().ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "new");
}

TEST_F(ReplacementTest, RefusesWhatCannotBeReplaced) {
  WriteFile(dir_ / "readonly", "x");
  chmod((dir_ / "readonly").c_str(), 0444);
  fs::create_directory(dir_ / "folder");
  struct Case {
    const char* name;
    fs::path path;
    const char* reason;
  } cases[] = {
      {"read-only file", dir_ / "readonly", "Permission denied"},
      {"a folder", dir_ / "folder", "Is a directory"},
      {"missing folder", dir_ / "missing" / "f", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Replacement r(c.path.string());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status().reason(), c.reason);
    EXPECT_FALSE(r.Write("y", 1).ok());
    EXPECT_FALSE(r.Commit().ok());
  }
  chmod(dir_.path().c_str(), 0555);
  Replacement in_read_only_folder((dir_ / "new").string());
  EXPECT_FALSE(in_read_only_folder.ok());
  EXPECT_EQ(in_read_only_folder.status().reason(), "Permission denied");
  EXPECT_EQ(ReadFile(dir_ / "readonly"), "x");
}

TEST_F(ReplacementTest, CommitsOnce) {
  Replacement r((dir_ / "f").string());
  ASSERT_TRUE(r.Write("a", 1).ok());
  ASSERT_TRUE(r.Commit().ok());
  EXPECT_FALSE(r.Write("b", 1).ok());
  EXPECT_FALSE(r.Commit().ok());
  EXPECT_EQ(ReadFile(dir_ / "f"), "a");
}

// Large writes get their blocks allocated first; the file still holds exactly what was
// written, in order, over a larger old file.
TEST_F(ReplacementTest, LargeWritesKeepTheirBytesInOrder) {
  fs::path target = dir_ / "big";
  WriteFile(target, std::string(5 << 20, 'o'));
  std::string small = "header", first(1 << 20, 'a'), second(3 << 20, 'b');
  second.back() = 'z';
  Replacement r(target.string(), Durability::kUnsynced);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.Write(small.data(), small.size()).ok());
  EXPECT_TRUE(r.Write(first.data(), first.size()).ok());
  EXPECT_TRUE(r.Write(second.data(), second.size()).ok());
  ASSERT_TRUE(r.Commit().ok());
  EXPECT_EQ(ReadFile(target), small + first + second);
}

}  // namespace
}  // namespace platform::posix
