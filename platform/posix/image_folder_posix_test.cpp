#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/posix.h"
#include "platform/testing/temp_dir.h"

namespace platform::posix {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;
using platform::testing::WriteFile;

class ImageFolderTest : public ::testing::Test {
 protected:
  void Touch(const std::string& name) const { WriteFile(dir_ / name, "x"); }
  std::vector<std::string> Names(const std::string& pattern) {
    return images_->List(dir_.path().string(), pattern);
  }

  TempDir dir_{"solvane-search"};
  std::unique_ptr<ImageFolder> images_ = NewImageFolder();
};

TEST_F(ImageFolderTest, MatchesByExtensionAndDeliversPlainFilesInByteOrder) {
  for (const char* name :
       {"x.JPG", "a.b.jpg", "b.jpg", "B.jpg", "z.jpg", "\xc3\xa9.jpg", "x.jpeg", "Scan.Bmp",
        "x.gif", "x.png", "x.jpe", "jpg", ".jpg", "x.jpg.txt", ".hidden.jpg", "x.jpgx",
        // 8 bytes and more: their ends are compared a word at a time.
        "Long-Name.JpG", "long-name.jpeg", "x-long-name.jpg.txt", "1234567@JPG"}) {
    Touch(name);
  }
  fs::create_directory(dir_ / "dir.jpg");
  WriteFile(dir_ / "dir.jpg" / "inner.jpg", "x");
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
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(s);
  }

  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.jpg",
       {"B.jpg", "Long-Name.JpG", "a.b.jpg", "b.jpg", "link.jpg", "x.JPG", "z.jpg",
        "\xc3\xa9.jpg"}},
      {"*.JPG",
       {"B.jpg", "Long-Name.JpG", "a.b.jpg", "b.jpg", "link.jpg", "x.JPG", "z.jpg",
        "\xc3\xa9.jpg"}},
      {"*.jpeg", {"long-name.jpeg", "x.jpeg"}},
      {"*NAME.JPG", {"Long-Name.JpG"}},     // a tail of 8
      {"*-name.jpeg", {"long-name.jpeg"}},  // longer than 8
      {"*`jpg", {}},                        // "@" is no "`" in another case
      {"*@jpg", {"1234567@JPG"}},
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
    EXPECT_EQ(Names(c.pattern), c.names);
  }
}

// Whether a name is listed does not depend on the file's write permission; b.bmp keeps its default
// mode for comparison.
TEST_F(ImageFolderTest, ReadOnlyFilesAreListed) {
  Touch("a.bmp");
  Touch("b.bmp");
  Touch("c.bmp");
  ASSERT_EQ(chmod((dir_ / "a.bmp").c_str(), 0444), 0);
  ASSERT_EQ(chmod((dir_ / "c.bmp").c_str(), 0400), 0);
  EXPECT_EQ(Names("*.bmp"), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
}

TEST_F(ImageFolderTest, FolderForms) {
  fs::create_directory(dir_ / "sub");
  WriteFile(dir_ / "sub" / "a.jpg", "x");
  const std::string dir = dir_.path().string();
  const std::vector<std::string> found{"a.jpg"};
  EXPECT_EQ(images_->List(dir + "/sub/", "*.jpg"), found);  // ".../sub//*.jpg"
  EXPECT_EQ(images_->List(dir + "//sub/.", "*.jpg"), found);
  // The search is cut at its last separator, also one the pattern brings along.
  EXPECT_EQ(images_->List(dir, "sub/*.jpg"), found);

  // Relative folders are named from the current one.
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process, so it is restored before the results are
  // checked. The second change is made from inside dir_ and therefore needs an absolute path.
  fs::current_path(dir_.path());
  std::vector<std::string> relative = images_->List("sub", "*.jpg");
  fs::current_path(dir_ / "sub");
  std::vector<std::string> current = images_->List(".", "*.jpg");
  fs::current_path(before);
  EXPECT_EQ(relative, found);
  EXPECT_EQ(current, found);
}

TEST_F(ImageFolderTest, FoldersThatCannotBeListedGiveNothing) {
  Touch("file.jpg");
  fs::create_directory(dir_ / "empty");
  const std::string dir = dir_.path().string();
  // The explicit length 2 keeps the zero byte in the string. Cut there as C text, the path would
  // be the test folder itself and the result file.jpg instead of nothing.
  struct Case {
    const char* name;
    std::string folder;
  } cases[] = {
      {"missing folder", dir + "/missing"},
      {"a file as folder", dir + "/file.jpg"},
      {"empty folder", dir + "/empty"},
      {"zero byte in the folder", dir + std::string("/\0", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(images_->List(c.folder, "*.jpg"), std::vector<std::string>{});
  }
  // The six bytes are the five of *.jpg and the zero; a pattern cut at the zero would find
  // file.jpg.
  EXPECT_EQ(images_->List(dir, std::string("*.jpg\0", 6)), std::vector<std::string>{});
}

TEST_F(ImageFolderTest, UnreadableFolderGivesNothing) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  Touch("a.jpg");
  // Mode 0300 leaves the owner write and search permission but takes away read, which listing the
  // names needs.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0300), 0);
  EXPECT_EQ(Names("*.jpg"), std::vector<std::string>{});
}

// Both listings come from the same ImageFolder, so a result kept from the first would lack a.jpg.
TEST_F(ImageFolderTest, EachListingReadsTheFolderAfresh) {
  Touch("b.jpg");
  EXPECT_EQ(Names("*.jpg"), std::vector<std::string>{"b.jpg"});
  Touch("a.jpg");
  EXPECT_EQ(Names("*.jpg"), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

// One reading gives every pattern's group as its own listing gives it, and the folders.
TEST_F(ImageFolderTest, OneScanGivesEachPatternsListingAndTheFolders) {
  for (const char* name : {"b.jpg", "A.JPG", "c.bmp", "x.jpeg", "y.png", ".h.bmp", "z.JpEg"}) {
    Touch(name);
  }
  for (const char* folder : {"sub", "b.jpg.d", ".hidden", "x.bmp"}) {
    fs::create_directory(dir_ / folder);
  }
  fs::create_symlink("sub", dir_ / "sublink");       // a link to a folder is a folder
  fs::create_symlink("c.bmp", dir_ / "link.bmp");    // a link to a file is a file
  fs::create_symlink("nowhere", dir_ / "dangling");  // neither
  fs::create_symlink("nowhere", dir_ / "dangling.bmp");
  ASSERT_EQ(mkfifo((dir_ / "fifo.bmp").c_str(), 0644), 0);
  const std::vector<std::string> patterns = {"*.jpeg", "*.bmp", "*.jpg", "*.JPG", "x.*"};
  const std::string dir = dir_.path().string();
  for (bool with_folders : {false, true}) {
    SCOPED_TRACE(with_folders);
    const FolderListing listing = images_->Scan(dir, patterns, with_folders);
    ASSERT_EQ(listing.files.size(), patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      EXPECT_EQ(listing.files[i], Names(patterns[i])) << patterns[i];
    }
    EXPECT_EQ(listing.files[1], (std::vector<std::string>{"c.bmp", "link.bmp"}));
    EXPECT_EQ(listing.files[2], (std::vector<std::string>{"A.JPG", "b.jpg"}));
    EXPECT_EQ(listing.files[3], listing.files[2]);  // a name in several groups is in each
    EXPECT_EQ(listing.folders,
              with_folders ? (std::vector<std::string>{"b.jpg.d", "sub", "sublink", "x.bmp"})
                           : std::vector<std::string>{});
  }
  // The same folder however it is named; another folder differs.
  const std::string top = images_->Identity(dir);
  const std::string sub = images_->Identity(dir + "/sub");
  const std::string link = images_->Identity(dir + "/sublink/");
  EXPECT_FALSE(sub.empty());
  EXPECT_EQ(sub, link);
  EXPECT_NE(sub, top);
  EXPECT_TRUE(images_->Identity(dir + "/missing").empty());
  EXPECT_TRUE(images_->Identity(dir + "/c.bmp").empty());  // a file is no folder
}

// A walk's reading: each folder's identity is Identity's, asked before the folder is read, from
// the parent's listing or not; a folder met before is not read; a folder inside one read gives
// the listing Scan gives, however it is reached.
TEST_F(ImageFolderTest, ScanOnceAsksTheIdentityFirstAndReadsAsScanDoes) {
  for (const char* folder : {"sub", "sub/deeper", "other"}) fs::create_directory(dir_ / folder);
  for (const char* name : {"a.jpg", "sub/b.jpg", "sub/deeper/c.jpg", "other/d.bmp"}) Touch(name);
  fs::create_symlink("..", dir_ / "sub" / "up");  // back to the top
  fs::create_symlink("sub", dir_ / "sublink");
  const std::vector<std::string> patterns = {"*.jpg", "*.bmp"};
  const std::string dir = dir_.path().string();
  std::vector<std::string> asked;
  const auto first_time = [&](const std::string& identity) {
    const bool again = std::find(asked.begin(), asked.end(), identity) != asked.end();
    asked.push_back(identity);
    return !again;
  };
  const auto expect_as_scan = [&](const std::optional<FolderListing>& read,
                                  const std::string& path) {
    ASSERT_TRUE(read.has_value()) << path;
    const FolderListing scanned = images_->Scan(path, patterns, true);
    EXPECT_EQ(read->files, scanned.files) << path;
    EXPECT_EQ(read->folders, scanned.folders) << path;
    EXPECT_EQ(asked.back(), images_->Identity(path)) << path;
  };
  const std::optional<FolderListing> top =
      images_->ScanOnce(dir, patterns, true, first_time, nullptr);
  expect_as_scan(top, dir);
  const std::optional<FolderListing> sub =
      images_->ScanOnce(dir + "/sub", patterns, true, first_time, &*top);
  expect_as_scan(sub, dir + "/sub");
  const std::optional<FolderListing> deeper =
      images_->ScanOnce(dir + "/sub/deeper", patterns, true, first_time, &*sub);
  expect_as_scan(deeper, dir + "/sub/deeper");
  // Met again, through links: asked, not read.
  EXPECT_FALSE(images_->ScanOnce(dir + "/sub/up", patterns, true, first_time, &*sub));
  EXPECT_EQ(asked.back(), images_->Identity(dir));
  EXPECT_FALSE(images_->ScanOnce(dir + "/sublink", patterns, true, first_time, &*top));
  EXPECT_EQ(asked.back(), images_->Identity(dir + "/sub"));
  // A listing that is not the folder's parent: the folder is read by its path.
  expect_as_scan(images_->ScanOnce(dir + "/other", patterns, true, first_time, &*deeper),
                 dir + "/other");
  EXPECT_EQ(asked.size(), 6u);
  // A folder that cannot be read asks nothing and lists nothing.
  const std::optional<FolderListing> missing =
      images_->ScanOnce(dir + "/missing", patterns, true, first_time, &*top);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->files, (std::vector<std::vector<std::string>>{{}, {}}));
  EXPECT_EQ(asked.size(), 6u);
  // One listing listed into again and again: each time what that folder's reading gives,
  // nothing of the one before; nothing at all for a folder met before.
  asked.clear();
  FolderListing listing;
  ASSERT_TRUE(images_->ScanOnceInto(dir + "/sub", patterns, true, first_time, &*top, &listing));
  EXPECT_EQ(listing.files, sub->files);
  EXPECT_EQ(listing.folders, sub->folders);
  ASSERT_TRUE(images_->ScanOnceInto(dir + "/other", patterns, true, first_time, &*top, &listing));
  const FolderListing other = images_->Scan(dir + "/other", patterns, true);
  EXPECT_EQ(listing.files, other.files);
  EXPECT_EQ(listing.folders, other.folders);
  EXPECT_FALSE(images_->ScanOnceInto(dir + "/sub", patterns, true, first_time, &*top, &listing));
  EXPECT_TRUE(listing.files.empty() && listing.folders.empty() && listing.kept == nullptr);
}

// A folder far larger than one reading's buffer is listed whole.
TEST_F(ImageFolderTest, LargeFolderIsListedWhole) {
  std::vector<std::string> expected;
  for (int i = 0; i < 30000; ++i) {
    const std::string name = "picture-with-a-rather-long-name-" + std::to_string(i);
    // The unnamed stream creates an empty file and closes it at the end of the statement, so no
    // descriptors pile up.
    std::ofstream(dir_ / (name + (i % 3 == 0 ? ".jpg" : ".txt")));
    if (i % 3 == 0) expected.push_back(name + ".jpg");
  }
  // The files are made in numeric order, which is not byte order: number 12 sorts before 3.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names("*.jpg"), expected);
}

}  // namespace
}  // namespace platform::posix
