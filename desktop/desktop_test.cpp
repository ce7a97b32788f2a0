// The desktop settings as written through the real registry store, with a wrapper that
// records every registry operation and refuses the writes a test names.
#include "desktop/desktop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "desktop/recording_registry.h"
#include "desktop/registry.h"
#include "platform/errors.h"
#include "platform/posix/registry_store.h"
#include "platform/testing/wrappers.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::uint8_t> Sz(std::string_view s) {
  std::vector<std::uint8_t> data(s.begin(), s.end());
  data.push_back(0);
  return data;
}

class DesktopSettingsTest : public ::testing::Test {
 protected:
  DesktopSettingsTest() {
    std::string tmpl = (fs::temp_directory_path() / "solvane-desktop-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  ~DesktopSettingsTest() override {
    unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    fs::permissions(store().parent_path(), fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  fs::path store() const { return dir_ / "solvane" / "registry.reg"; }
  void Put(const std::string& text) {
    fs::create_directories(store().parent_path());
    std::ofstream(store(), std::ios::binary) << text;
  }
  std::optional<std::vector<std::uint8_t>> Stored(std::string_view name) const {
    auto value = platform::posix::RegistryStore(store()).Read("Control Panel\\Desktop", name);
    if (!value) return std::nullopt;
    EXPECT_EQ(value->type, platform::kRegSz);
    return value->data;
  }
  // The message of the failure that writing raises, or "" when it completes.
  std::string Write(const std::string& tile_wall, const std::string& save_file) {
    try {
      desktop::WriteDesktopSettings(tile_wall, save_file, registry_);
    } catch (const platform::ERegistryException& e) {
      return e.Message();
    }
    return "";
  }

  fs::path dir_;
  std::vector<std::string> log_;
  desktop::testing::RecordingRegistry registry_{platform::Default().registry, log_};
};

const std::string kOld =
    "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"TileWallpaper\"=\"0\"\n"
    "\"Wallpaper\"=\"/old.bmp\"\n";

TEST_F(DesktopSettingsTest, BothValuesWrittenInOrderThenTheKeyClosed) {
  EXPECT_EQ(Write("1", "/home/u/Solvane Wallpaper.bmp"), "");
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "open Control Panel\\Desktop 0xf003f",
                      "set TileWallpaper type 1 size 2",
                      "set Wallpaper type 1 size 30",
                      "close",
                  }));
  EXPECT_EQ(ReadFile(store()),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
            "\"TileWallpaper\"=\"1\"\r\n\"Wallpaper\"=\"/home/u/Solvane Wallpaper.bmp\"\r\n\r\n");
}

TEST_F(DesktopSettingsTest, TextsAreStoredUnchanged) {
  struct Case {
    const char* name;
    std::string tile_wall, save_file;
    int tile_size, save_size;  // bytes given with each value
  } cases[] = {
      {"digits", "0", "/x/Solvane Wallpaper.bmp", 2, 25},
      {"any text at all", " center me \"please\" \\", "relative\\path with \"quotes\"", 22, 28},
      {"empty texts are a single NUL", "", "", 1, 1},
      {"double-byte characters counted in bytes", "2",
       "/home/\xe5\xa3\x81\xe7\xb4\x99/\xe7\x94\xbb\xe5\x83\x8f.bmp", 2, 24},
      {"line breaks and tabs", "\t1\n", "/a\r\nb", 4, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(kOld);
    log_.clear();
    EXPECT_EQ(Write(c.tile_wall, c.save_file), "");
    ASSERT_EQ(log_.size(), 4u);
    EXPECT_EQ(log_[1], "set TileWallpaper type 1 size " + std::to_string(c.tile_size));
    EXPECT_EQ(log_[2], "set Wallpaper type 1 size " + std::to_string(c.save_size));
    EXPECT_EQ(Stored("TileWallpaper"), Sz(c.tile_wall));
    EXPECT_EQ(Stored("Wallpaper"), Sz(c.save_file));
  }
}

TEST_F(DesktopSettingsTest, StoreWithoutTheKeyFailsTheFirstValue) {
  const std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Colors]\n";
  Put(text);
  EXPECT_EQ(Write("1", "/new.bmp"), "'TileWallpaper' の設定に失敗しました");
  EXPECT_EQ(log_, (std::vector<std::string>{"open Control Panel\\Desktop 0xf003f failed"}));
  EXPECT_EQ(ReadFile(store()), text);
}

TEST_F(DesktopSettingsTest, RefusedFirstWriteStopsBeforeTheSecond) {
  Put(kOld);
  registry_.refused = {"TileWallpaper"};
  EXPECT_EQ(Write("1", "/new.bmp"), "'TileWallpaper' の設定に失敗しました");
  EXPECT_EQ(log_, (std::vector<std::string>{"open Control Panel\\Desktop 0xf003f",
                                            "set TileWallpaper type 1 size 2", "close"}));
  EXPECT_EQ(ReadFile(store()), kOld);
}

TEST_F(DesktopSettingsTest, RefusedSecondWriteKeepsTheFirst) {
  Put(kOld);
  registry_.refused = {"Wallpaper"};
  EXPECT_EQ(Write("1", "/new.bmp"), "'Wallpaper' の設定に失敗しました");
  EXPECT_EQ(log_.back(), "close");
  EXPECT_EQ(Stored("TileWallpaper"), Sz("1"));
  EXPECT_EQ(Stored("Wallpaper"), Sz("/old.bmp"));
}

TEST_F(DesktopSettingsTest, ReadOnlyStoreFailsTheFirstValue) {
  Put(kOld);
  fs::permissions(store(), fs::perms::owner_read);
  EXPECT_EQ(Write("1", "/new.bmp"), "'TileWallpaper' の設定に失敗しました");
  fs::permissions(store(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadFile(store()), kOld);
}

TEST(TRegistry, WriteWithoutAnOpenKeyFails) {
  desktop::TRegistry reg(platform::Default().registry);
  EXPECT_FALSE(reg.HasCurrentKey());
  try {
    reg.WriteString("Name", "value");
    FAIL() << "no failure raised";
  } catch (const platform::ERegistryException& e) {
    EXPECT_EQ(e.Message(), "'Name' の設定に失敗しました");
  }
}

}  // namespace
