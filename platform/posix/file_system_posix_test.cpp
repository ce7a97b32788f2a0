// The wallpaper bitmap's file through the POSIX file system: replaced atomically where a new file
// may be made beside it, written in place where only the file itself may be written.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "platform/posix/posix.h"
#include "platform/testing/temp_dir.h"

namespace platform::posix {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

ino_t Inode(const fs::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class FileSystemTest : public ::testing::Test {
 protected:
  // Writes bytes through CreateReplacement; names_while_open gets the folder's names before
  // the commit.
  Status Save(const fs::path& path, const std::string& bytes,
              std::set<std::string>* names_while_open = nullptr) {
    std::unique_ptr<WritableFile> file;
    Status status = files_->CreateReplacement(path.string(), &file);
    if (!status.ok()) {
      EXPECT_EQ(file, nullptr);
      return status;
    }
    status = file->Write(bytes.data(), bytes.size());
    if (names_while_open != nullptr) *names_while_open = Names(path.parent_path());
    return status.ok() ? file->Commit() : status;
  }

  TempDir dir_{"solvane-files"};
  std::unique_ptr<FileSystem> files_ = NewFileSystem();
};

TEST_F(FileSystemTest, NewFileBesideTheTargetWhereOneMayBeMade) {
  const fs::path target = dir_ / "wallpaper.bmp";
  WriteFile(target, "old");
  const ino_t inode = Inode(target);
  std::set<std::string> names;
  ASSERT_TRUE(Save(target, "new", &names).ok());
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_NE(Inode(target), inode);
  EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"wallpaper.bmp"});
}

// A shared folder with one writable file: the permission bits refuse the new file, also for
// root, and the file itself is written.
TEST_F(FileSystemTest, WritableFileInAReadOnlyFolderIsWrittenInPlace) {
  fs::create_directory(dir_ / "shared");
  const fs::path target = dir_ / "shared" / "wallpaper.bmp";
  WriteFile(target, "the previous wallpaper");
  const ino_t inode = Inode(target);
  chmod((dir_ / "shared").c_str(), 0555);
  std::set<std::string> names;
  Status saved = Save(target, "new", &names);
  ASSERT_TRUE(saved.ok()) << saved.reason();
  EXPECT_EQ(names, std::set<std::string>{"wallpaper.bmp"});
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(Inode(target), inode);
}

// A file given its size first and then written piece by piece, out of order, as the rows of
// a bitmap are: replaced or written in place, the bytes never written read as zero.
TEST_F(FileSystemTest, PositionedWritesFillAFileOfItsFinalSize) {
  fs::create_directory(dir_ / "shared");
  WriteFile(dir_ / "shared" / "wallpaper.bmp", "the previous wallpaper, longer than the new");
  WriteFile(dir_ / "wallpaper.bmp", "old");
  chmod((dir_ / "shared").c_str(), 0555);
  for (const fs::path& target : {dir_ / "wallpaper.bmp", dir_ / "shared" / "wallpaper.bmp"}) {
    SCOPED_TRACE(target);
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(files_->CreateReplacement(target.string(), &file).ok());
    ASSERT_TRUE(file->SetSize(12).ok());
    ASSERT_TRUE(file->WriteAt(8, "rows", 4).ok());
    ASSERT_TRUE(file->WriteAt(0, "BM", 2).ok());
    ASSERT_TRUE(file->Commit().ok());
    EXPECT_EQ(ReadFile(target), std::string("BM\0\0\0\0\0\0rows", 12));
  }
  EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"shared", "wallpaper.bmp"}));
}

// The codes of the refusals, from errno in one place; the reasons are the system's words.
TEST_F(FileSystemTest, RefusalsCarryTheirCode) {
  fs::create_directory(dir_ / "folder");
  WriteFile(dir_ / "readonly.bmp", "x");
  chmod((dir_ / "readonly.bmp").c_str(), 0444);
  std::unique_ptr<ReadableFile> in;
  std::unique_ptr<WritableFile> out;
  struct Case {
    const char* name;
    Status status;
    Status::Code code;
    const char* reason;
  } cases[] = {
      {"missing picture", files_->OpenForReading((dir_ / "missing.jpg").string(), &in),
       Status::Code::kNotFound, "No such file or directory"},
      {"a folder to read", files_->OpenForReading((dir_ / "folder").string(), &in),
       Status::Code::kOther, "Is a directory"},
      {"a fifo to read", files_->OpenForReading("/dev/null", &in), Status::Code::kOther,
       "not a regular file"},
      {"missing folder", files_->CreateReplacement((dir_ / "no" / "w.bmp").string(), &out),
       Status::Code::kNotFound, "No such file or directory"},
      {"read-only file", files_->CreateReplacement((dir_ / "readonly.bmp").string(), &out),
       Status::Code::kPermission, "Permission denied"},
      {"name too long for the folder",
       files_->CreateReplacement((dir_ / std::string(300, 'n')).string(), &out),
       Status::Code::kNameTooLong, "File name too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.status.code(), c.code);
    EXPECT_EQ(c.status.reason(), c.reason);
  }
}

TEST_F(FileSystemTest, ReadOnlyFolderStillRefusesAReadOnlyOrMissingFile) {
  fs::create_directory(dir_ / "shared");
  WriteFile(dir_ / "shared" / "readonly.bmp", "x");
  chmod((dir_ / "shared" / "readonly.bmp").c_str(), 0444);
  chmod((dir_ / "shared").c_str(), 0555);
  for (const char* name : {"readonly.bmp", "missing.bmp"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Save(dir_ / "shared" / name, "new").reason(), "Permission denied");
  }
  EXPECT_EQ(ReadFile(dir_ / "shared" / "readonly.bmp"), "x");
  EXPECT_EQ(Names(dir_ / "shared"), std::set<std::string>{"readonly.bmp"});
}

// The new file's name is 15 bytes longer than the target's: past the 255 a name may have, the
// target is written in place, existing or new.
TEST_F(FileSystemTest, NameAtTheLengthLimitIsWrittenInPlace) {
  const fs::path existing = dir_ / std::string(250, 'e'), fresh = dir_ / std::string(255, 'f');
  WriteFile(existing, "old");
  const ino_t inode = Inode(existing);
  ASSERT_TRUE(Save(existing, "new").ok());
  ASSERT_TRUE(Save(fresh, "fresh").ok());
  EXPECT_EQ(ReadFile(existing), "new");
  EXPECT_EQ(Inode(existing), inode);
  EXPECT_EQ(ReadFile(fresh), "fresh");
  EXPECT_EQ(Names(dir_.path()).size(), 2u);
  // One byte more names no file at all.
  EXPECT_EQ(Save(dir_ / std::string(256, 'g'), "x").reason(), "File name too long");
}

TEST_F(FileSystemTest, InPlaceThroughASymbolicLink) {
  fs::create_directory(dir_ / "shared");
  WriteFile(dir_ / "shared" / "real.bmp", "old");
  fs::create_symlink(dir_ / "shared" / "real.bmp", dir_ / "shared" / "link.bmp");
  chmod((dir_ / "shared").c_str(), 0555);
  ASSERT_TRUE(Save(dir_ / "shared" / "link.bmp", "new").ok());
  EXPECT_TRUE(fs::is_symlink(dir_ / "shared" / "link.bmp"));
  EXPECT_EQ(ReadFile(dir_ / "shared" / "real.bmp"), "new");
}

// A disk with no room for a new file keeps the old one: writing it in place would truncate it
// before the write that fails.
TEST_F(FileSystemTest, FullDiskKeepsTheOldFile) {
  const fs::path at = dir_ / "disk";
  fs::create_directory(at);
  if (mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
            "size=65536,nr_inodes=3,mode=0755") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  }
  WriteFile(at / "wallpaper.bmp", "old");
  for (int i = 0; i < 8; ++i) std::ofstream(at / ("filler" + std::to_string(i)));
  EXPECT_EQ(Save(at / "wallpaper.bmp", "new").reason(), "No space left on device");
  EXPECT_EQ(ReadFile(at / "wallpaper.bmp"), "old");
  umount2(at.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace platform::posix
