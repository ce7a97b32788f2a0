#include "platform/posix/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace platform::posix {
namespace {

namespace fs = std::filesystem;

class ReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "solvane-replace-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Put(const fs::path& p, const std::string& s) { std::ofstream(p) << s; }
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  fs::path dir_;
};

TEST_F(ReplacementTest, CommitReplacesAndKeepsPermissions) {
  fs::path target = dir_ / "f";
  Put(target, "old");
  chmod(target.c_str(), 0640);
  {
    Replacement r(target.string());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.Write("new", 3), 3u);
    EXPECT_EQ(Slurp(target), "old");
    EXPECT_TRUE(r.Commit());
  }
  EXPECT_EQ(Slurp(target), "new");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(ReplacementTest, AbandonedReplacementLeavesNoTrace) {
  fs::path target = dir_ / "f";
  Put(target, "old");
  {
    Replacement r(target.string());
    ASSERT_TRUE(r.ok());
    r.Write("partial", 7);
  }
  EXPECT_EQ(Slurp(target), "old");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(ReplacementTest, WritesThroughASymbolicLink) {
  fs::path real = dir_ / "real", link = dir_ / "link";
  Put(real, "old");
  fs::create_symlink(real, link);
  Replacement r(link.string());
  ASSERT_TRUE(r.ok());
  r.Write("new", 3);
  ASSERT_TRUE(r.Commit());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Slurp(real), "new");
}

TEST_F(ReplacementTest, RefusesWhatCannotBeReplaced) {
  Put(dir_ / "readonly", "x");
  chmod((dir_ / "readonly").c_str(), 0444);
  fs::create_directory(dir_ / "folder");
  EXPECT_FALSE(Replacement((dir_ / "readonly").string()).ok());
  EXPECT_FALSE(Replacement((dir_ / "folder").string()).ok());
  EXPECT_FALSE(Replacement((dir_ / "missing" / "f").string()).ok());
  chmod(dir_.c_str(), 0555);
  EXPECT_FALSE(Replacement((dir_ / "new").string()).ok());
  EXPECT_EQ(Slurp(dir_ / "readonly"), "x");
}

// Large writes get their blocks allocated first; the file still holds exactly what was
// written, in order, over a larger old file.
TEST_F(ReplacementTest, LargeWritesKeepTheirBytesInOrder) {
  fs::path target = dir_ / "big";
  Put(target, std::string(5 << 20, 'o'));
  std::string small = "header", first(1 << 20, 'a'), second(3 << 20, 'b');
  second.back() = 'z';
  Replacement r(target.string());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.Write(small.data(), small.size()), small.size());
  EXPECT_EQ(r.Write(first.data(), first.size()), first.size());
  EXPECT_EQ(r.Write(second.data(), second.size()), second.size());
  ASSERT_TRUE(r.Commit());
  EXPECT_EQ(Slurp(target), small + first + second);
}

}  // namespace
}  // namespace platform::posix
