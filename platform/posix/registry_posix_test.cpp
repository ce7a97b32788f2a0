// The registry store file through the POSIX registry: where it lives, what a write leaves in
// it, and the stores it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/posix/posix.h"
#include "platform/posix/registry_store.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::posix;

// Relative to the current user's root, so without a leading backslash; in the store file the same
// key is headed [HKEY_CURRENT_USER\Control Panel\Desktop].
constexpr std::string_view kDesktop = "Control Panel\\Desktop";

// A file that cannot be opened reads as "", so comparing with an empty string does not prove that
// the file exists.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rewrites the file in place, without the store's lock or rename, so a test can change the content
// behind an open key. The folder must exist already: a failed open goes unreported.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A string value's bytes with the terminating NUL: Sz("1") is {'1', 0}, and Sz("") is one zero
// byte, not an empty vector.
std::vector<std::uint8_t> Sz(std::string_view s) {
  std::vector<std::uint8_t> data(s.begin(), s.end());
  data.push_back(0);
  return data;
}

// Gives each test an empty profile in a temporary folder of its own, reached through
// XDG_CONFIG_HOME.
class RegistryStoreTest : public ::testing::Test {
 protected:
  RegistryStoreTest() {
    std::string tmpl = (fs::temp_directory_path() / "solvane-reg-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    // "config" is named but not made, so a test can see whether the first write creates it.
    // registry_ is constructed before this body runs, so the tests rely on the path being looked
    // up later than that.
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  ~RegistryStoreTest() override {
    unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    // A test that stops early may leave a folder without write permission, and nothing could be
    // deleted from it. The bits are added to a folder before the iterator steps into it, and the
    // error codes keep the destructor from throwing.
    for (auto it = fs::recursive_directory_iterator(dir_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir_, ec);
  }
  fs::path folder() const { return dir_ / "config" / "solvane"; }
  fs::path store() const { return folder() / "registry.reg"; }
  void Put(const std::string& text) {
    fs::create_directories(folder());
    WriteFile(store(), text);
  }
  // Opens the key anew for each value. -1 stands for a key that did not open; otherwise the result
  // is SetValue's own, 0 for success.
  long Set(std::string_view name, std::string_view value) {
    auto key = registry_.OpenCurrentUserKey(kDesktop, platform::kKeyAllAccess);
    if (!key) return -1;
    return key->SetValue(name, platform::kRegSz, Sz(value));
  }

  fs::path dir_;
  PosixRegistry registry_;
};

TEST_F(RegistryStoreTest, StorePathFollowsTheBaseDirectoryRules) {
  EXPECT_EQ(RegistryStorePath(), (dir_ / "config/solvane/registry.reg").string());
  const char* home = std::getenv("HOME");
  // Copied, because the setenv below may invalidate the pointer that getenv returned.
  std::string saved_home = home ? home : "";
  setenv("HOME", "/home/someone", 1);
  for (const char* ignored : {"", "relative/config"}) {
    setenv("XDG_CONFIG_HOME", ignored, 1);
    EXPECT_EQ(RegistryStorePath(), "/home/someone/.config/solvane/registry.reg");
  }
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(RegistryStorePath(), "/home/someone/.config/solvane/registry.reg");
  // Without HOME, the user's home folder from the password database.
  unsetenv("HOME");
  std::string path = RegistryStorePath();
  // An empty path is accepted because the account running the test may have no absolute home
  // folder in the password database.
  EXPECT_TRUE(path.empty() ||
              (path.front() == '/' && path.ends_with("/.config/solvane/registry.reg")))
      << path;
  // The environment outlives this test, so HOME is put back for those after it. XDG_CONFIG_HOME
  // needs no such care: the next fixture sets it again.
  if (home) setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(RegistryStoreTest, FreshProfileHoldsTheDesktopKey) {
  EXPECT_TRUE(registry_.OpenCurrentUserKey(kDesktop, platform::kKeyAllAccess));
  // Key names match in any case, and one trailing separator is allowed.
  EXPECT_TRUE(registry_.OpenCurrentUserKey("control panel\\DESKTOP\\", platform::kKeyAllAccess));
  // The parent counts as a key through its child alone; the file written below has no section for
  // it.
  EXPECT_TRUE(registry_.OpenCurrentUserKey("Control Panel", platform::kKeyAllAccess));
  EXPECT_FALSE(registry_.OpenCurrentUserKey("Control Panel\\Colors", platform::kKeyAllAccess));
  EXPECT_FALSE(registry_.OpenCurrentUserKey("\\Control Panel\\Desktop", platform::kKeyAllAccess));
  EXPECT_FALSE(registry_.OpenCurrentUserKey("Control Panel\\\\Desktop", platform::kKeyAllAccess));
  EXPECT_FALSE(fs::exists(dir_ / "config"));  // opening creates nothing

  ASSERT_EQ(Set("TileWallpaper", "1"), 0);
  // Both levels were missing, and both must come out as 0700, not just the innermost.
  EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir_ / "config").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(ReadFile(store()),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
            "\"TileWallpaper\"=\"1\"\r\n\r\n");
  EXPECT_EQ(RegistryStore(store()).Read(kDesktop, "tilewallpaper")->data, Sz("1"));
}

TEST_F(RegistryStoreTest, WriteKeepsEverythingElseByteForByte) {
  // Mixed line ends, bytes outside ASCII and a hex value continued on a second line: a writer that
  // normalised the text it read would change some of these.
  const std::string head =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Drives]\r\n\"c:\"=\"\xe7\x94\xbb\"\n"
      "\"big\"=hex:00,01,\\\n   02\n\n";
  const std::string tail = "\n; what follows is kept\n[HKEY_USERS\\.DEFAULT]\n@=\"x\"";
  Put(head + "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=\"old\"\r\n" + tail);
  ASSERT_EQ(Set("Wallpaper", "/new/\"path\"\\x"), 0);
  ASSERT_EQ(Set("TileWallpaper", ""), 0);
  // The replaced value keeps its line's CRLF, and the added one goes straight after it, ahead of
  // the blank line that starts tail. Quotes and backslashes are escaped, so \x is stored as \\x.
  EXPECT_EQ(ReadFile(store()), head +
                                   "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
                                   "\"Wallpaper\"=\"/new/\\\"path\\\"\\\\x\"\r\n"
                                   "\"TileWallpaper\"=\"\"\n" +
                                   tail);
  EXPECT_EQ(RegistryStore(store()).Read(kDesktop, "Wallpaper")->data, Sz("/new/\"path\"\\x"));
  EXPECT_EQ(RegistryStore(store()).Read(kDesktop, "TileWallpaper")->data, Sz(""));
  // Nothing is left beside the store.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST_F(RegistryStoreTest, StoreWithoutTheKeyCannotOpenIt) {
  // Only a missing file stands for a new profile. An existing store gets no desktop key added,
  // even when it has a sibling under Control Panel.
  const std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Colors]\n\"A\"=\"1\"\n";
  Put(text);
  EXPECT_FALSE(registry_.OpenCurrentUserKey(kDesktop, platform::kKeyAllAccess));
  EXPECT_EQ(ReadFile(store()), text);
}

TEST_F(RegistryStoreTest, ForeignOrCorruptStoreIsLeftAlone) {
  const std::string good =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=\"old\"\n";
  // An empty file is refused although a missing one is not. The last two cases are a sound store
  // with something added at the end, so reading must not stop at the wanted key; the length 4
  // keeps the leading NUL in the string.
  const std::string cases[] = {
      "",
      "[Images]\nSaveFile=x\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
      "\"Wallpaper\"=\"unterminated\n",
      good + "this line means nothing\n",
      good + std::string("\0\x01\x02\xff", 4),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // Opened while the store was sound, the key's writes fail once it is not.
    Put(good);
    auto key = registry_.OpenCurrentUserKey(kDesktop, platform::kKeyAllAccess);
    ASSERT_TRUE(key);
    Put(text);
    EXPECT_FALSE(registry_.OpenCurrentUserKey(kDesktop, platform::kKeyAllAccess));
    // The write has to read the file again for this to hold; what the open saw no longer counts.
    EXPECT_EQ(key->SetValue("Wallpaper", platform::kRegSz, Sz("new")), kErrorBadDb);
    EXPECT_EQ(ReadFile(store()), text);
  }
}

TEST_F(RegistryStoreTest, KeyRemovedAfterOpenFailsTheWrite) {
  Put("REGEDIT4\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n");
  auto key = registry_.OpenCurrentUserKey(kDesktop, platform::kKeyAllAccess);
  ASSERT_TRUE(key);
  // The header alone is still a valid store, so the write reports a deleted key and not a bad
  // file.
  Put("REGEDIT4\n");
  EXPECT_EQ(key->SetValue("Wallpaper", platform::kRegSz, Sz("new")), kErrorKeyDeleted);
  EXPECT_EQ(ReadFile(store()), "REGEDIT4\n");
}

TEST_F(RegistryStoreTest, ReadOnlyStoreRefusesWrites) {
  const std::string text =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=\"old\"\n";
  // A rename needs write access to the folder only, so the read-only file is refused by the
  // store's own check of its mode. The read-only folder keeps its read and search bits, so the
  // store in it can still be loaded.
  struct Case {
    const char* name;
    fs::perms file, folder;
  } cases[] = {
      {"read-only file", fs::perms::owner_read, fs::perms::owner_all},
      {"read-only folder", fs::perms::owner_read | fs::perms::owner_write,
       fs::perms::owner_read | fs::perms::owner_exec},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(text);
    fs::permissions(store(), c.file);
    fs::permissions(folder(), c.folder);
    // Still opened: read-only shows when a value is written.
    auto key = registry_.OpenCurrentUserKey(kDesktop, platform::kKeyAllAccess);
    ASSERT_TRUE(key);
    // Expected for root too, since the mode bits are tested and not just what the kernel would
    // permit.
    EXPECT_EQ(key->SetValue("Wallpaper", platform::kRegSz, Sz("new")), kErrorAccessDenied);
    // Without this the next round's Put could fail unnoticed on a file that is still read-only.
    fs::permissions(folder(), fs::perms::owner_all);
    fs::permissions(store(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(store()), text);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
  }
}

TEST_F(RegistryStoreTest, StoreThatIsNoFileRefusesWrites) {
  fs::create_directories(store());  // a folder in the store's place
  auto key = registry_.OpenCurrentUserKey(kDesktop, platform::kKeyAllAccess);
  EXPECT_FALSE(key);
  // There is no open key to write through, so the store is called directly.
  EXPECT_NE(RegistryStore(store()).Write(kDesktop, "Wallpaper", platform::kRegSz, Sz("x")), 0);
  EXPECT_TRUE(fs::is_directory(store()));
}

TEST_F(RegistryStoreTest, ConcurrentWritersNeitherMixNorLoseValues) {
  // Six lines, one of them over 5000 bytes long, which every writer must carry over unchanged.
  const std::string head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kept]\n\"K\"=\"" +
                           std::string(5000, 'k') +
                           "\"\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n";
  Put(head);
  constexpr int kWriters = 32;
  std::vector<pid_t> children;
  for (int i = 0; i < kWriters; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each writer: the two values a run writes, and one of its own.
      PosixRegistry registry;
      auto key = registry.OpenCurrentUserKey(kDesktop, platform::kKeyAllAccess);
      std::string n = std::to_string(i);
      bool ok = key && key->SetValue("TileWallpaper", platform::kRegSz, Sz(n)) == 0 &&
                key->SetValue("Wallpaper", platform::kRegSz, Sz("/w/" + n + ".bmp")) == 0 &&
                key->SetValue("Writer" + n, platform::kRegSz, Sz(n)) == 0;
      // Ends the child without returning into the test framework: the fixture's destructor would
      // delete the folder that the other writers still use.
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  // All writers must have ended before the file is read; one killed by a signal fails here too.
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = ReadFile(store());
  EXPECT_EQ(text.substr(0, head.size()), head);
  RegistryStore store_file(store());
  auto tile = store_file.Read(kDesktop, "TileWallpaper");
  auto wall = store_file.Read(kDesktop, "Wallpaper");
  ASSERT_TRUE(tile && wall);
  // Drops the NUL. Any writer may have come last, so only the range 0 to 31 is certain, and the
  // two values may come from different writers, each being a write of its own.
  std::string n(tile->data.begin(), tile->data.end() - 1);
  EXPECT_GE(std::stoi(n), 0);
  EXPECT_LT(std::stoi(n), kWriters);
  std::string w(wall->data.begin(), wall->data.end());
  EXPECT_TRUE(w.starts_with("/w/") && w.ends_with(std::string(".bmp") + '\0')) << w;
  // A writer that replaced the file from an outdated copy would have dropped another's line, and
  // that name would be missing here.
  for (int i = 0; i < kWriters; ++i) {
    auto own = store_file.Read(kDesktop, "Writer" + std::to_string(i));
    ASSERT_TRUE(own) << i;
    EXPECT_EQ(own->data, Sz(std::to_string(i)));
  }
  // The lines it had, the two values, one line per writer; nothing else.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6 + 2 + kWriters);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

}  // namespace
