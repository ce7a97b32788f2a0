// The desktop settings in the registry store file: where it lives, what a write leaves in it,
// and the stores it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/posix/posix.h"
#include "platform/posix/registry_store.h"
#include "platform/posix/testing/store_value.h"
#include "platform/testing/children.h"
#include "platform/testing/temp_dir.h"

namespace platform::posix {
namespace {

namespace fs = std::filesystem;
using platform::posix::testing::StoreValue;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

// The bytes a text value is expected to have in the store: the characters and one NUL, so Sz("1")
// is two bytes and Sz("") is a single zero byte.
std::vector<std::uint8_t> Sz(std::string_view s) {
  std::vector<std::uint8_t> data(s.begin(), s.end());
  data.push_back(0);
  return data;
}

// An ok status has no reason, so it gives false whatever part is; the search is for a substring
// because the full reason may carry more words around it.
bool HasReason(const Status& status, std::string_view part) {
  return !status.ok() && status.reason().find(part) != std::string::npos;
}

// Gives each test a registry store of its own: XDG_CONFIG_HOME points into the test's temporary
// folder, and both RegistryStorePath() and the desktop under test follow it. The desktop looks the
// path up in OpenSettings, not when it is made, so it may be constructed before the variable is
// set.
class DesktopSettingsTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so dir_ already names the temporary folder
  // here. Neither config nor solvane is created; tests that need them call Put or let a write make
  // them.
  DesktopSettingsTest() { setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1); }
  ~DesktopSettingsTest() override { unsetenv("XDG_CONFIG_HOME"); }
  fs::path folder() const { return dir_ / "config" / "solvane"; }
  fs::path store() const { return folder() / "registry.reg"; }
  // The entries of the store's folder but its lock, which writes leave there.
  std::size_t EntriesBesideTheLock() const {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder())) {
      // The comparison adds 1 for each entry other than the lock and 0 for the lock itself. A
      // result of 1 therefore means the store stands alone, with no half-made replacement left
      // next to it.
      n += entry.path().filename() != "registry.reg.lock";
    }
    return n;
  }
  // Replaces the whole store from outside the code under test, with no lock taken. The folder is
  // made first because a fresh profile has none.
  void Put(const std::string& text) {
    fs::create_directories(folder());
    WriteFile(store(), text);
  }
  // Null stands for any refusal; tests that check the reason call OpenSettings themselves.
  std::unique_ptr<DesktopSettings> Open() {
    std::unique_ptr<DesktopSettings> settings;
    if (!desktop_->OpenSettings(&settings).ok()) return nullptr;
    return settings;
  }
  // Opens the settings anew for this one value, so it also covers the lookup of the key. Tests
  // about a store that changes after opening keep the result of Open() instead.
  Status Set(std::string_view name, std::string_view value) {
    auto settings = Open();
    if (!settings) return Status::Error("not opened");
    return settings->SetText(name, value);
  }
  // Asks a new RegistryStore each time, so the answer comes from the file as it is now and not
  // from settings opened earlier.
  bool KeyExists(std::string_view sub_key) const {
    return RegistryStore(RegistryStorePath()).FindKey(sub_key).ok();
  }

  TempDir dir_{"solvane-reg"};
  std::unique_ptr<Desktop> desktop_ = NewDesktop();
};

TEST_F(DesktopSettingsTest, StorePathFollowsTheBaseDirectoryRules) {
  EXPECT_EQ(RegistryStorePath(), (dir_ / "config/solvane/registry.reg").string());
  const char* home = std::getenv("HOME");
  // The text is copied because the setenv and unsetenv calls below may invalidate the pointer from
  // getenv. Afterwards home serves only to tell whether HOME was set at all.
  std::string saved_home = home ? home : "";
  setenv("HOME", "/home/someone", 1);
  // An empty or a relative XDG_CONFIG_HOME counts as unset, so the path falls back to .config
  // under HOME.
  for (const char* ignored : {"", "relative/config"}) {
    setenv("XDG_CONFIG_HOME", ignored, 1);
    EXPECT_EQ(RegistryStorePath(), "/home/someone/.config/solvane/registry.reg");
  }
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(RegistryStorePath(), "/home/someone/.config/solvane/registry.reg");
  // Without HOME, the user's home folder from the password database.
  unsetenv("HOME");
  std::string path = RegistryStorePath();
  // An empty path is accepted too: the account may have no home folder to offer, a case
  // OpenSettings reports as an error.
  EXPECT_TRUE(path.empty() ||
              (path.front() == '/' && path.ends_with("/.config/solvane/registry.reg")))
      << path;
  if (home) setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(DesktopSettingsTest, FreshProfileHoldsTheDesktopKey) {
  EXPECT_TRUE(Open());
  EXPECT_TRUE(KeyExists(kDesktopKey));
  // Key paths ignore case and one trailing backslash, and a parent such as Control Panel exists
  // through its sub-key. A leading or doubled backslash makes a different path, which is not
  // found.
  EXPECT_TRUE(KeyExists("control panel\\DESKTOP\\"));
  EXPECT_TRUE(KeyExists("Control Panel"));
  EXPECT_FALSE(KeyExists("Control Panel\\Colors"));
  EXPECT_FALSE(KeyExists("\\Control Panel\\Desktop"));
  EXPECT_FALSE(KeyExists("Control Panel\\\\Desktop"));
  EXPECT_FALSE(fs::exists(dir_ / "config"));  // opening creates nothing

  ASSERT_TRUE(Set("TileWallpaper", "1").ok());
  // Both folders made by the first write, config and solvane, are open to their owner only (mode
  // 0700).
  EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir_ / "config").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(ReadFile(store()),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
            "\"TileWallpaper\"=\"1\"\r\n\r\n");
  // Looked up in lower case on purpose: value names match without regard to case.
  auto value = StoreValue(store(), kDesktopKey, "tilewallpaper");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, formats::regtext::kTypeText);
  EXPECT_EQ(value->data, Sz("1"));
}

TEST_F(DesktopSettingsTest, WriteKeepsEverythingElseByteForByte) {
  // Mixes line endings, bytes outside ASCII, a hex value continued over two lines, a comment, a
  // foreign root key and a last line with no newline, all of which must come through both writes
  // unchanged.
  const std::string head =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Drives]\r\n\"c:\"=\"\xe7\x94\xbb\"\n"
      "\"big\"=hex:00,01,\\\n   02\n\n";
  const std::string tail = "\n; what follows is kept\n[HKEY_USERS\\.DEFAULT]\n@=\"x\"";
  Put(head + "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=\"old\"\r\n" + tail);
  auto settings = Open();
  ASSERT_TRUE(settings);
  // In the file a quote becomes \" and a backslash becomes \\, so /new/"path"\x is stored as
  // /new/\"path\"\\x and reads back as it was given.
  ASSERT_TRUE(settings->SetText("Wallpaper", "/new/\"path\"\\x").ok());
  ASSERT_TRUE(settings->SetText("TileWallpaper", "").ok());
  // The replaced line stays in its place and keeps its \r\n. The added one goes after the key's
  // last value, before the blank line that starts tail, and ends in \n. An empty text is written
  // as "" and does not remove the value.
  EXPECT_EQ(ReadFile(store()), head +
                                   "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
                                   "\"Wallpaper\"=\"/new/\\\"path\\\"\\\\x\"\r\n"
                                   "\"TileWallpaper\"=\"\"\n" +
                                   tail);
  EXPECT_EQ(StoreValue(store(), kDesktopKey, "Wallpaper")->data, Sz("/new/\"path\"\\x"));
  EXPECT_EQ(StoreValue(store(), kDesktopKey, "TileWallpaper")->data, Sz(""));
  // Nothing is left beside the store.
  EXPECT_EQ(EntriesBesideTheLock(), 1);
}

// Both values in one replacement of the store; a refused one sets neither and names the first.
TEST_F(DesktopSettingsTest, ValuesSetTogetherReplaceTheStoreOnce) {
  Put("REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=\"old\"\n");
  auto settings = Open();
  ASSERT_TRUE(settings);
  const DesktopSettings::NamedText values[] = {{"TileWallpaper", "1"}, {"Wallpaper", "/w.bmp"}};
  std::size_t refused = 7;
  // Wallpaper has a line already and is replaced there, while TileWallpaper is new and goes below
  // it, so the order in the file is not the order in values.
  ASSERT_TRUE(settings->SetTexts(values, &refused).ok());
  EXPECT_EQ(ReadFile(store()),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=\"/w.bmp\"\n"
            "\"TileWallpaper\"=\"1\"\n");

  const std::string before = ReadFile(store());
  // The folder still takes new files, so a replacement could be put in place; the store's own
  // read-only bits have to refuse it.
  fs::permissions(store(), fs::perms::owner_read);
  const DesktopSettings::NamedText again[] = {{"TileWallpaper", "0"}, {"Wallpaper", "/v.bmp"}};
  EXPECT_FALSE(settings->SetTexts(again, &refused).ok());
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(ReadFile(store()), before);
}

// A missing store counts as a fresh profile that has the key, but a store that exists without it
// is not given one: opening fails and the file stays as it was.
TEST_F(DesktopSettingsTest, StoreWithoutTheKeyCannotOpenIt) {
  const std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Colors]\n\"A\"=\"1\"\n";
  Put(text);
  std::unique_ptr<DesktopSettings> settings;
  Status status = desktop_->OpenSettings(&settings);
  EXPECT_TRUE(HasReason(status, "has no key Control Panel\\Desktop")) << status.reason();
  EXPECT_FALSE(settings);
  EXPECT_EQ(ReadFile(store()), text);
}

TEST_F(DesktopSettingsTest, ForeignOrCorruptStoreIsLeftAlone) {
  const std::string good =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=\"old\"\n";
  // An empty file is among these: unlike a missing one it is no fresh profile. In the last case
  // the explicit length 4 keeps the leading NUL, which would otherwise end the string at once.
  const std::string cases[] = {
      "",
      "[Images]\nSaveFile=x\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
      "\"Wallpaper\"=\"unterminated\n",
      good + "this line means nothing\n",
      good + std::string("\0\x01\x02\xff", 4),
  };
  // Compared whole, so opening and writing must both give this very message with the store's path
  // in it.
  const std::string reason = "registry store " + store().string() + " is not a registry file";
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // Opened while the store was sound, the settings' writes fail once it is not.
    Put(good);
    auto settings = Open();
    ASSERT_TRUE(settings);
    Put(text);
    std::unique_ptr<DesktopSettings> again;
    EXPECT_EQ(desktop_->OpenSettings(&again).reason(), reason);
    EXPECT_EQ(settings->SetText("Wallpaper", "new").reason(), reason);
    EXPECT_EQ(ReadFile(store()), text);
  }
}

TEST_F(DesktopSettingsTest, KeyRemovedAfterOpenFailsTheWrite) {
  // In the second variant the key's line is still there, but the later [-...] line deletes its
  // parent and everything below it. The write must therefore judge the file to its end, and look
  // again although opening had found the key.
  const std::string key = "REGEDIT4\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n";
  // The key's lines gone, or a deletion of its parent after them.
  for (const std::string& removed :
       {std::string("REGEDIT4\n"), key + "[-HKEY_CURRENT_USER\\Control Panel]\n"}) {
    SCOPED_TRACE(removed);
    Put(key);
    auto settings = Open();
    ASSERT_TRUE(settings);
    Put(removed);
    Status status = settings->SetText("Wallpaper", "new");
    EXPECT_TRUE(HasReason(status, "has no key Control Panel\\Desktop")) << status.reason();
    EXPECT_EQ(ReadFile(store()), removed);
  }
}

TEST_F(DesktopSettingsTest, NamesThatNoLineHoldsAreRefused) {
  auto settings = Open();
  ASSERT_TRUE(settings);
  EXPECT_FALSE(settings->SetText("line\nbreak", "x").ok());
  // The length 4 takes the NUL into the name; as a plain C string it would be just "nul", a valid
  // name.
  EXPECT_FALSE(settings->SetText(std::string_view("nul\0", 4), "x").ok());
  // There was no store before, so the refusal must come before anything is written in its place.
  EXPECT_FALSE(fs::exists(store()));
}

TEST_F(DesktopSettingsTest, ReadOnlyStoreRefusesWrites) {
  const std::string text =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=\"old\"\n";
  // Either restriction alone must refuse the write. Read and execute on the folder still let the
  // store be found and read, but no entry can be created or replaced there.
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
    auto settings = Open();
    ASSERT_TRUE(settings);
    Status status = settings->SetText("Wallpaper", "new");
    EXPECT_EQ(status.reason(), "registry store " + store().string() + ": Permission denied");
    // Restored before the next round, whose Put has to write the store again.
    fs::permissions(folder(), fs::perms::owner_all);
    fs::permissions(store(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(store()), text);
    EXPECT_EQ(EntriesBesideTheLock(), 1);
  }
}

TEST_F(DesktopSettingsTest, StoreThatIsNoFileRefusesWrites) {
  fs::create_directories(store());  // a folder in the store's place
  EXPECT_FALSE(Open());
  // Open() gives no settings here, so the write goes to RegistryStore directly to show the reason
  // it reports itself.
  Status status =
      RegistryStore(store()).Write(kDesktopKey, "Wallpaper", formats::regtext::kTypeText, Sz("x"));
  EXPECT_EQ(status.reason(), "registry store " + store().string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(store()));
}

TEST_F(DesktopSettingsTest, ConcurrentWritersNeitherMixNorLoseValues) {
  const std::string head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kept]\n\"K\"=\"" +
                           std::string(5000, 'k') +
                           "\"\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n";
  Put(head);
  // With 32 writers the store must end with 40 lines: 6 from head, one each for TileWallpaper and
  // Wallpaper, and 32 of the writers' own.
  constexpr int kWriters = 32;
  // Each writer: the two values a run writes, and one of its own.
  EXPECT_TRUE(platform::testing::ForkAndWait(kWriters, [](int i) {
    // Runs in a child process with its own desktop and settings, so only what the processes share
    // through the file system can keep the writes apart.
    std::unique_ptr<DesktopSettings> settings;
    const std::string n = std::to_string(i);
    return NewDesktop()->OpenSettings(&settings).ok() &&
           settings->SetText("TileWallpaper", n).ok() &&
           settings->SetText("Wallpaper", "/w/" + n + ".bmp").ok() &&
           settings->SetText("Writer" + n, n).ok();
  }));
  const std::string text = ReadFile(store());
  EXPECT_EQ(text.substr(0, head.size()), head);
  auto tile = StoreValue(store(), kDesktopKey, "TileWallpaper");
  auto wall = StoreValue(store(), kDesktopKey, "Wallpaper");
  ASSERT_TRUE(tile && wall);
  // Drops the closing NUL, leaving the digits. Which writer came last is not fixed, so any number
  // from 0 to 31 will do.
  std::string n(tile->data.begin(), tile->data.end() - 1);
  EXPECT_GE(std::stoi(n), 0);
  EXPECT_LT(std::stoi(n), kWriters);
  std::string w(wall->data.begin(), wall->data.end());
  EXPECT_TRUE(w.starts_with("/w/") && w.ends_with(std::string(".bmp") + '\0')) << w;
  // These values show lost updates: a writer that replaced the store from a copy read before
  // another's write would drop that other's line.
  for (int i = 0; i < kWriters; ++i) {
    auto own = StoreValue(store(), kDesktopKey, "Writer" + std::to_string(i));
    ASSERT_TRUE(own) << i;
    EXPECT_EQ(own->data, Sz(std::to_string(i)));
  }
  // The lines it had, the two values, one line per writer; nothing else.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6 + 2 + kWriters);
  EXPECT_EQ(EntriesBesideTheLock(), 1);
}

}  // namespace
}  // namespace platform::posix
