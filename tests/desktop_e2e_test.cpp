// What a user sees of the desktop registration: the registry store after a run, the exit code
// when it cannot be written, and, under an X server of the test's own, the wallpaper on the
// root window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "bmp/testing/bmp_builder.h"
#include "desktops/testing/xvfb.h"
#include "tests/e2e.h"

namespace {

namespace fs = std::filesystem;
namespace dt = desktops::testing;
using e2e::IniText;
using e2e::ReadFile;
using e2e::WriteFile;

fs::path Store(const e2e::Sandbox& box) { return box.home() / ".config/solvane/registry.reg"; }

std::string SaveFile(const e2e::Sandbox& box) { return box.folder() + "Solvane Wallpaper.bmp"; }

std::uint32_t Pattern(int x, int y) {
  return static_cast<std::uint32_t>((x * 7 + 9) & 0xff) << 16 |
         static_cast<std::uint32_t>((y * 11 + 5) & 0xff) << 8 | 0x80;
}

// A sandbox with one picture in its image folder and the given settings.
void Prepare(const e2e::Sandbox& box, const std::string& tile_wall, const std::string& apply,
             int w = 5, int h = 3) {
  fs::create_directory(box.dir() / "images");
  WriteFile(box.dir() / "images" / "a.bmp", bmp::testing::Bmp24(w, h, Pattern));
  WriteFile(box.ini(), IniText(SaveFile(box), box.folder() + "images", tile_wall, apply));
}

// The registry store holding text before the run.
void PutStore(const e2e::Sandbox& box, const std::string& text) {
  fs::create_directories(Store(box).parent_path());
  WriteFile(Store(box), text);
}

// XDG_CONFIG_HOME set to a folder of the sandbox whose registry store holds text before the
// run; returns the store's path.
fs::path PutXdgStore(e2e::Sandbox& box, const std::string& text) {
  const fs::path xdg = box.dir() / "xdg";
  box.env["XDG_CONFIG_HOME"] = xdg.string();
  fs::create_directories(xdg / "solvane");
  WriteFile(xdg / "solvane/registry.reg", text);
  return xdg / "solvane/registry.reg";
}

std::string DesktopStore(const std::string& values) {
  return "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n" + values + "\r\n";
}

TEST(DesktopRun, StoreHoldsBothValuesAfterARun) {
  struct Case {
    const char* name;
    std::string tile_wall, apply;
    std::string tile_line;
  } cases[] = {
      {"tiled", "1", "0", "\"TileWallpaper\"=\"1\""},
      {"centred, apply asked without a display", "0", "1", "\"TileWallpaper\"=\"0\""},
      {"any text, unchanged", "center \"me\"\\", "0",
       "\"TileWallpaper\"=\"center \\\"me\\\"\\\\\""},
      {"empty", "", "0", "\"TileWallpaper\"=\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Sandbox box;
    Prepare(box, c.tile_wall, c.apply);
    e2e::Result r = box.Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(Store(box)),
              DesktopStore(c.tile_line + "\r\n\"Wallpaper\"=\"" + SaveFile(box) + "\"\r\n"));
  }
}

// A Style: the store gets the style's TileWallpaper and a WallpaperStyle after the two, the
// settings file stays as it was; a Style that names nothing is told in one line and left
// aside.
TEST(DesktopRun, StyleWritesWallpaperStyleAndAnUnknownOneWarnsOnce) {
  struct Case {
    std::string style;
    std::string values;  // after Wallpaper
    std::string tile;
    std::string err;
  } cases[] = {
      {"Fill", "\"WallpaperStyle\"=\"10\"\r\n", "0", ""},
      {"' span '", "\"WallpaperStyle\"=\"22\"\r\n", "0", ""},
      {"tile", "\"WallpaperStyle\"=\"0\"\r\n", "1", ""},
      {"", "", "1", ""},
      {"cover", "", "1",
       "solvane: Style: \"cover\" is not one of center, centre, tile, stretch, fit, fill, "
       "span; TileWall decides the layout\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    e2e::Sandbox box;
    Prepare(box, "1", "0");
    const std::string ini = ReadFile(box.ini()) + "Style=" + c.style + "\nUpright=1\n";
    WriteFile(box.ini(), ini);
    e2e::Result r = box.Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadFile(Store(box)),
              DesktopStore("\"TileWallpaper\"=\"" + c.tile + "\"\r\n\"Wallpaper\"=\"" +
                           SaveFile(box) + "\"\r\n" + c.values));
    EXPECT_EQ(ReadFile(box.ini()), ini);
  }
}

// LockScreen on a session that names KDE, no kwriteconfig on PATH: kscreenlockerrc edited as
// KConfig writes it, its other groups and keys kept; without the key, or with one that is no
// non-zero integer, it is not touched. The desktop itself does not run: nothing is printed.
TEST(DesktopRun, LockScreenOfAKdeSessionIsKscreenlockerrcAndOnlyWithTheKey) {
  const std::string before =
      "[Daemon]\nTimeout=10\n\n[Greeter][Wallpaper][org.kde.image][General]\n"
      "Image=file:///old.png\nPreviewImage=file:///old.png\n";
  for (const char* lines : {"", "LockScreen=0\n", "LockScreen=on\n", "LockScreen=1\n"}) {
    SCOPED_TRACE(lines);
    e2e::Sandbox box;
    box.env["XDG_CURRENT_DESKTOP"] = "KDE";
    box.env["PATH"] = (box.dir() / "no-tools").string();
    Prepare(box, "0", "1");
    WriteFile(box.ini(), ReadFile(box.ini()) + lines);
    const fs::path rc = box.home() / ".config/kscreenlockerrc";
    fs::create_directories(rc.parent_path());
    WriteFile(rc, before);
    const e2e::Result r = box.Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::string uri = "file://" + box.folder() + "Solvane%20Wallpaper.bmp";
    EXPECT_EQ(ReadFile(rc), std::string(lines) != "LockScreen=1\n"
                                ? before
                                : "[Daemon]\nTimeout=10\n\n[Greeter][Wallpaper][org.kde.image]"
                                  "[General]\nImage=" +
                                      uri +
                                      "\nPreviewImage=file:///old.png\n\n[Greeter]\n"
                                      "WallpaperPlugin=org.kde.image\n");
  }
}

TEST(DesktopRun, StoreFollowsXdgConfigHomeAndKeepsWhatElseItHolds) {
  e2e::Sandbox box;
  Prepare(box, "1", "0");
  const fs::path xdg_store =
      PutXdgStore(box,
                  "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine]\n\"Version\"=\"win7\"\n\n"
                  "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=\"/old.bmp\"\n"
                  "\"WallpaperStyle\"=\"0\"\n");
  e2e::Result r = box.Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(xdg_store),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine]\n\"Version\"=\"win7\"\n\n"
            "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=\"" +
                SaveFile(box) + "\"\n\"WallpaperStyle\"=\"0\"\n\"TileWallpaper\"=\"1\"\n");
  EXPECT_FALSE(fs::exists(Store(box)));
}

TEST(DesktopRun, StoreThatCannotTakeTheValuesEndsTheRun) {
  struct Case {
    const char* name;
    std::string store;
    fs::perms perms;
  } cases[] = {
      {"no desktop key", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Colors]\n",
       fs::perms::owner_read | fs::perms::owner_write},
      {"read-only", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n",
       fs::perms::owner_read},
      {"not a registry file", "[Desktop]\nWallpaper=/old.bmp\n",
       fs::perms::owner_read | fs::perms::owner_write},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Sandbox box;
    Prepare(box, "1", "1");
    PutStore(box, c.store);
    fs::permissions(Store(box), c.perms);
    e2e::Result r = box.Run();
    EXPECT_EQ(r.exit_code, 217);
    // The first value fails, with the reason the store gave.
    EXPECT_TRUE(e2e::IsFailureReport(r.err, "'TileWallpaper' の設定に失敗しました"));
    EXPECT_EQ(ReadFile(Store(box)), c.store);
  }
}

// A store that already holds both values is refused as before where it may not be replaced.
TEST(DesktopRun, StoreHoldingTheValuesAlreadyIsRefusedAsBefore) {
  struct Case {
    const char* name;
    bool folder;  // the store's folder read-only, else the store itself
  } cases[] = {{"read-only store", false}, {"read-only folder", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Sandbox box;
    Prepare(box, "1", "0");
    ASSERT_EQ(box.Run().exit_code, 0);
    const std::string written = ReadFile(Store(box));
    const fs::path target = c.folder ? Store(box).parent_path() : Store(box);
    const fs::perms old = fs::status(target).permissions();
    fs::permissions(target, c.folder ? fs::perms(0555) : fs::perms::owner_read);
    e2e::Result r = box.Run();
    fs::permissions(target, old);
    EXPECT_EQ(r.exit_code, 217);
    EXPECT_TRUE(e2e::IsFailureReport(r.err, "'TileWallpaper' の設定に失敗しました")) << r.err;
    EXPECT_EQ(ReadFile(Store(box)), written);
    // Left writable, the next run finds the same values and ends well.
    EXPECT_EQ(box.Run().exit_code, 0);
    EXPECT_EQ(ReadFile(Store(box)), written);
  }
}

// The store's lines count in the order importing applies them: a later deletion of the key or
// of a parent leaves no key to write into.
TEST(DesktopRun, KeyDeletedByALaterLineEndsTheRun) {
  const std::string desktop =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
      "\"Wallpaper\"=\"/old.bmp\"\r\n\r\n";
  const std::string stores[] = {
      desktop + "[-HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n",
      desktop +
          "[-HKEY_CURRENT_USER\\Control Panel]\r\n\r\n"
          "[HKEY_CURRENT_USER\\Control Panel\\Colors]\r\n\"Background\"=\"0 0 0\"\r\n",
  };
  for (const std::string& store : stores) {
    SCOPED_TRACE(store);
    e2e::Sandbox box;
    Prepare(box, "1", "0");
    PutStore(box, store);
    e2e::Result r = box.Run();
    EXPECT_EQ(r.exit_code, 217);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(e2e::IsFailureReport(r.err, "'TileWallpaper' の設定に失敗しました"));
    EXPECT_NE(r.err.find("has no key Control Panel\\Desktop"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Store(box)), store);
  }
}

TEST(DesktopRun, OtherDeletionsAndTheKeyMadeAgainTakeTheValues) {
  const std::string head = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n";
  struct Case {
    const char* name;
    std::string store;
    // The store after the run, with {} for the saved bitmap's path.
    std::string after;
  } cases[] = {
      {"another key deleted",
       head + "\"Wallpaper\"=\"/old.bmp\"\r\n\r\n[-HKEY_CURRENT_USER\\Control Panel\\Colors]\r\n",
       head + "\"Wallpaper\"=\"{}\"\r\n\"TileWallpaper\"=\"1\"\r\n\r\n"
              "[-HKEY_CURRENT_USER\\Control Panel\\Colors]\r\n"},
      {"a sub-key deleted",
       head + "\"Wallpaper\"=\"/old.bmp\"\r\n\r\n"
              "[-HKEY_CURRENT_USER\\Control Panel\\Desktop\\Sub]\r\n",
       head + "\"Wallpaper\"=\"{}\"\r\n\"TileWallpaper\"=\"1\"\r\n\r\n"
              "[-HKEY_CURRENT_USER\\Control Panel\\Desktop\\Sub]\r\n"},
      {"deleted, then made again: the values go after the deletion",
       head + "\"Wallpaper\"=\"/old.bmp\"\r\n\"TileWallpaper\"=\"0\"\r\n\r\n"
              "[-HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n\r\n"
              "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n\"Pattern\"=\"(None)\"\r\n",
       head + "\"Wallpaper\"=\"/old.bmp\"\r\n\"TileWallpaper\"=\"0\"\r\n\r\n"
              "[-HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n\r\n"
              "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n\"Pattern\"=\"(None)\"\r\n"
              "\"TileWallpaper\"=\"1\"\r\n\"Wallpaper\"=\"{}\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Sandbox box;
    Prepare(box, "1", "0");
    PutStore(box, c.store);
    e2e::Result r = box.Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string after = c.after;
    after.replace(after.find("{}"), 2, SaveFile(box));
    EXPECT_EQ(ReadFile(Store(box)), after);
  }
}

TEST(DesktopRun, ForeignFileAtTheXdgStoreIsRefusedWithItsReason) {
  e2e::Sandbox box;
  Prepare(box, "1", "0");
  const std::string foreign = "not a registry file at all\n\x01\x02\n";
  const fs::path xdg_store = PutXdgStore(box, foreign);
  e2e::Result r = box.Run();
  EXPECT_EQ(r.exit_code, 217);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(e2e::IsFailureReport(r.err, "'TileWallpaper' の設定に失敗しました"));
  EXPECT_EQ(ReadFile(xdg_store), foreign);
  EXPECT_FALSE(fs::exists(Store(box)));
}

// Under Xvfb: the wallpaper applied by the run itself.
class DesktopApplyRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps installs it)";
    ASSERT_FALSE(server_.display().empty()) << server_.error();
    box_.env["DISPLAY"] = server_.display();
  }
  // Runs with the settings; whether the run wrote a wallpaper bitmap to apply.
  bool RunWith(const std::string& tile_wall, int w, int h) {
    Prepare(box_, tile_wall, "1", w, h);
    e2e::Result r = box_.Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::error_code ec;
    return fs::file_size(SaveFile(box_), ec) > 0 && !ec;
  }
  std::string Mismatch(const std::function<std::uint32_t(int, int)>& expected) {
    auto root = dt::ReadRoot(server_.display());
    if (!root) return "root not readable";
    for (int y = 0; y < root->height; ++y) {
      for (int x = 0; x < root->width; ++x) {
        if (root->At(x, y) != expected(x, y)) {
          return "differs at " + std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
    return "";
  }

  dt::Xvfb server_{64, 48};
  e2e::Sandbox box_;
};

TEST_F(DesktopApplyRun, CentredAndTiledOnTheRootWindow) {
  ASSERT_TRUE(RunWith("0", 5, 3));
  EXPECT_EQ(Mismatch([](int x, int y) {
              return x >= 29 && x < 34 && y >= 22 && y < 25 ? Pattern(x - 29, y - 22) : 0u;
            }),
            "");
  ASSERT_TRUE(RunWith("1", 5, 3));
  EXPECT_EQ(Mismatch([](int x, int y) { return Pattern(x % 5, y % 3); }), "");
}

TEST_F(DesktopApplyRun, SecondRunFreesTheFirstRunsPixmap) {
  ASSERT_TRUE(RunWith("1", 4, 4));
  auto first = dt::RootPixmapProperty(server_.display(), "_XROOTPMAP_ID");
  ASSERT_TRUE(first);
  EXPECT_EQ(dt::RootPixmapProperty(server_.display(), "ESETROOT_PMAP_ID"), first);
  EXPECT_TRUE(dt::PixmapExists(server_.display(), *first));
  ASSERT_TRUE(RunWith("1", 3, 2));
  auto second = dt::RootPixmapProperty(server_.display(), "_XROOTPMAP_ID");
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_FALSE(dt::PixmapExists(server_.display(), *first));
  EXPECT_EQ(Mismatch([](int x, int y) { return Pattern(x % 3, y % 2); }), "");
}

TEST_F(DesktopApplyRun, NoBitmapToShowLeavesTheRootAlone) {
  // An invalid picture (an empty file): the run absorbs it into a 0-byte bitmap, from which
  // nothing is applied.
  fs::create_directory(box_.dir() / "images");
  WriteFile(box_.dir() / "images" / "a.bmp", "");
  WriteFile(box_.ini(), IniText(SaveFile(box_), box_.folder() + "images", "1", "1"));
  e2e::Result r = box_.Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(fs::file_size(SaveFile(box_)), 0u);
  EXPECT_FALSE(dt::RootPixmapProperty(server_.display(), "_XROOTPMAP_ID"));
  EXPECT_EQ(ReadFile(Store(box_)), DesktopStore("\"TileWallpaper\"=\"1\"\r\n\"Wallpaper\"=\"" +
                                                SaveFile(box_) + "\"\r\n"));
}

// The desktop module beside the program, missing or refused: the run records the values in
// the store, leaves the desktop as it is and says so in one line.
TEST_F(DesktopApplyRun, ModuleMissingOrRefusedLeavesTheDesktopAndSaysSoOnce) {
  const fs::path module = box_.dir() / "libsolvane-desktops.so";
  struct Case {
    const char* name;
    std::function<void()> spoil;
  } cases[] = {
      {"missing", [&] { fs::remove(module); }},
      {"a folder",
       [&] {
         fs::remove(module);
         fs::create_directory(module);
       }},
      {"writable by its group",
       [&] { fs::permissions(module, fs::perms::group_write, fs::perm_options::add); }},
      {"writable by others",
       [&] { fs::permissions(module, fs::perms::others_write, fs::perm_options::add); }},
      {"no module at all", [&] { WriteFile(module, "not a shared object"); }},
      {"of another protocol version",
       [&] {
         fs::remove(module);
         fs::copy_file(SOLVANE_BROKEN_MODULE_1, module);
       }},
      {"of the build before the protocol",
       [&] {
         fs::remove(module);
         fs::copy_file(SOLVANE_BROKEN_MODULE_3, module);
       }},
      {"owned by another user",
       [&] {
         if (geteuid() != 0 || chown(module.c_str(), 65534, 65534) != 0) {
           fs::remove(module);  // nobody else to give it to: missing instead
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(module);
    fs::copy_file(SOLVANE_MODULE, module);
    c.spoil();
    Prepare(box_, "1", "1");
    e2e::Result r = box_.Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("solvane: the desktop is left as it is: ")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
    EXPECT_FALSE(dt::RootPixmapProperty(server_.display(), "_XROOTPMAP_ID"));
    EXPECT_EQ(ReadFile(Store(box_)), DesktopStore("\"TileWallpaper\"=\"1\"\r\n\"Wallpaper\"=\"" +
                                                  SaveFile(box_) + "\"\r\n"));
  }
  // Put back, the module shows the wallpaper.
  fs::remove_all(module);
  fs::copy_file(SOLVANE_MODULE, module);
  ASSERT_TRUE(RunWith("1", 5, 3));
  EXPECT_EQ(Mismatch([](int x, int y) { return Pattern(x % 5, y % 3); }), "");
}

// A reply that does not read as one is no answer, as from a child that died: the run records
// the values in the store and leaves the desktop as it is, saying nothing.
TEST_F(DesktopApplyRun, ReplyThatDoesNotReadIsNoAnswer) {
  const fs::path module = box_.dir() / "libsolvane-desktops.so";
  fs::remove(module);
  fs::copy_file(SOLVANE_BROKEN_MODULE_2, module);
  Prepare(box_, "1", "1");
  e2e::Result r = box_.Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(dt::RootPixmapProperty(server_.display(), "_XROOTPMAP_ID"));
  EXPECT_EQ(ReadFile(Store(box_)), DesktopStore("\"TileWallpaper\"=\"1\"\r\n\"Wallpaper\"=\"" +
                                                SaveFile(box_) + "\"\r\n"));
}

}  // namespace
