/*
 * Runs the directory search against real entries in a temporary folder made afresh for each test.
 * A test fills the folder, searches it and compares what comes back with what it expects. Names
 * calls All, which opens a search and drains it, so a search that does not open shows as an empty
 * list.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/posix/posix.h"

namespace platform::posix {
namespace {

namespace fs = std::filesystem;

class DirectorySearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "solvane-search-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable string.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // A test may leave the folder without read permission, and remove_all could not list it then.
    // The error_code forms keep a failed cleanup from throwing.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  void Touch(const std::string& name) const { std::ofstream(dir_ / name) << "x"; }
  std::string Text(const std::string& pattern) const { return dir_.string() + "/" + pattern; }

  // Every entry one search delivers, or nothing at all when it does not open.
  std::vector<FindData> All(const std::string& search_text) {
    std::vector<FindData> got;
    FindData entry;
    std::unique_ptr<Search> search = finder_.FindFirst(search_text, entry);
    if (!search) return got;
    got.push_back(entry);
    while (search->Next(entry)) got.push_back(entry);
    EXPECT_FALSE(search->Next(entry));  // stays at its end
    return got;
  }
  std::vector<std::string> Names(const std::string& search_text) {
    std::vector<std::string> names;
    for (const FindData& e : All(search_text)) names.push_back(e.name);
    return names;
  }

  fs::path dir_;
  PosixDirectorySearch finder_;
};

TEST_F(DirectorySearchTest, MatchesByExtensionAndDeliversPlainFilesInByteOrder) {
  // Byte order puts capitals before small letters, so B.jpg precedes a.b.jpg and x.JPG precedes
  // x.gif, while the name starting with byte 0xC3 comes last. The plain name jpg fails *.jpg for
  // want of a dot.
  for (const char* name :
       {"x.JPG", "a.b.jpg", "b.jpg", "B.jpg", "z.jpg", "\xc3\xa9.jpg", "x.jpeg", "Scan.Bmp",
        "x.gif", "x.png", "x.jpe", "jpg", ".jpg", "x.jpg.txt", ".hidden.jpg", "x.jpgx"}) {
    Touch(name);
  }
  fs::create_directory(dir_ / "dir.jpg");
  std::ofstream(dir_ / "dir.jpg" / "inner.jpg") << "x";
  fs::create_symlink("b.jpg", dir_ / "link.jpg");        // to a plain file: delivered
  fs::create_symlink("dir.jpg", dir_ / "dirlink.jpg");   // to a folder
  fs::create_symlink("nowhere", dir_ / "dangling.jpg");  // to nothing
  ASSERT_EQ(mkfifo((dir_ / "fifo.jpg").c_str(), 0644), 0);
  {
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (dir_ / "sock.jpg").string();
    // sun_path is a short fixed array; strictly less leaves room for the terminating zero that
    // memcpy takes along.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(s);
  }

  // With ?.jpg the name of bytes 0xC3 0xA9 is not expected: the question mark stands for one byte,
  // and that name has two before its dot.
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.jpg", {"B.jpg", "a.b.jpg", "b.jpg", "link.jpg", "x.JPG", "z.jpg", "\xc3\xa9.jpg"}},
      {"*.JPG", {"B.jpg", "a.b.jpg", "b.jpg", "link.jpg", "x.JPG", "z.jpg", "\xc3\xa9.jpg"}},
      {"*.jpeg", {"x.jpeg"}},
      {"*.bmp", {"Scan.Bmp"}},
      {"*.jpe", {"x.jpe"}},
      {"*.gif", {"x.gif"}},
      {"*.tif", {}},
      {"x.*", {"x.JPG", "x.gif", "x.jpe", "x.jpeg", "x.jpg.txt", "x.jpgx", "x.png"}},
      {"?.jpg", {"B.jpg", "b.jpg", "x.JPG", "z.jpg"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(Names(Text(c.pattern)), c.names);
  }
}

TEST_F(DirectorySearchTest, ReadOnlyFilesAreDeliveredWithTheirAttribute) {
  Touch("a.bmp");
  Touch("b.bmp");
  Touch("c.bmp");
  // Read-only means that no write bit is set for owner, group or others, so 0444 and 0400 both
  // qualify. The mode alone decides, so the result is the same for root.
  ASSERT_EQ(chmod((dir_ / "a.bmp").c_str(), 0444), 0);
  ASSERT_EQ(chmod((dir_ / "c.bmp").c_str(), 0400), 0);
  std::vector<FindData> got = All(Text("*.bmp"));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].attributes, kAttrReadOnly);
  EXPECT_EQ(got[1].attributes, kAttrNormal);
  EXPECT_EQ(got[2].attributes, kAttrReadOnly);
}

TEST_F(DirectorySearchTest, SearchTextForms) {
  fs::create_directory(dir_ / "sub");
  std::ofstream(dir_ / "sub" / "a.jpg") << "x";
  // The text is cut at its last separator, here into a folder ending in sub// and the pattern
  // *.jpg; the system resolves doubled separators and the dot.
  EXPECT_EQ(Names(dir_.string() + "/sub//*.jpg"), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(Names(dir_.string() + "//sub/./*.jpg"), std::vector<std::string>{"a.jpg"});

  // Relative texts, and a bare pattern, name folders from the current one.
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  std::vector<std::string> relative = Names("sub/*.jpg");
  fs::current_path(dir_ / "sub");
  std::vector<std::string> bare = Names("*.jpg");
  // The current folder belongs to the whole process, so it is put back before the checks.
  fs::current_path(before);
  EXPECT_EQ(relative, std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(bare, std::vector<std::string>{"a.jpg"});
}

TEST_F(DirectorySearchTest, FoldersThatCannotBeSearchedGiveNothing) {
  Touch("file.jpg");
  fs::create_directory(dir_ / "empty");
  // The empty folder does open, but a search without a match gives nullptr as well. The zero byte
  // needs an explicit length, since a plain C string would end there.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"missing folder", dir_.string() + "/missing/*.jpg"},
      {"a file as folder", dir_.string() + "/file.jpg/*.jpg"},
      {"empty folder", dir_.string() + "/empty/*.jpg"},
      {"zero byte in the text", dir_.string() + std::string("/\0/*.jpg", 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FindData entry;
    EXPECT_EQ(finder_.FindFirst(c.text, entry), nullptr);
  }
}

TEST_F(DirectorySearchTest, UnreadableFolderGivesNothing) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  Touch("a.jpg");
  // 0300 leaves write and search permission but no read, so opendir fails although the file
  // exists.
  ASSERT_EQ(chmod(dir_.c_str(), 0300), 0);
  FindData entry;
  EXPECT_EQ(finder_.FindFirst(Text("*.jpg"), entry), nullptr);
}

TEST_F(DirectorySearchTest, EachSearchReadsTheFolderAfresh) {
  Touch("b.jpg");
  FindData entry;
  std::unique_ptr<Search> open = finder_.FindFirst(Text("*.jpg"), entry);
  ASSERT_NE(open, nullptr);
  Touch("a.jpg");
  // The open search keeps what it read; a new one sees the new file.
  EXPECT_FALSE(open->Next(entry));
  EXPECT_EQ(Names(Text("*.jpg")), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

}  // namespace
}  // namespace platform::posix
