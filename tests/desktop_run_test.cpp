// The desktop registration within a whole run, in-process: the real platform wrapped so that
// the registry operations and the apply call go into one log, and can be refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/solvane_f.h"
#include "desktop/recording_registry.h"
#include "platform/posix/registry_store.h"
#include "platform/testing/wrappers.h"
#include "tests/bmp_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using namespace platform;

using pt::ExitCalled;
using pt::RecordingBox;
using pt::ThrowingProcess;

// Each call is logged before it can be refused, so a refused apply still leaves its line. The log
// is shared with the registry wrapper, which lets a test check the order of registry writes and
// the apply call.
class RecordingApply : public pt::SystemParametersWrapper {
 public:
  RecordingApply(SystemParameters& target, std::vector<std::string>& log)
      : SystemParametersWrapper(target), log_(log) {}
  bool Info(unsigned action, unsigned param, const std::string& text, unsigned flags) override {
    log_.push_back("apply " + std::to_string(action) + " " + std::to_string(param) + " " + text +
                   " " + std::to_string(flags));
    // Returns before the wrapped target is reached, so a refused call changes nothing outside the
    // log.
    if (refuse) return false;
    return SystemParametersWrapper::Info(action, param, text, flags);
  }
  bool refuse = false;

 private:
  std::vector<std::string>& log_;
};

class DesktopRunTest : public ::testing::Test {
 protected:
  DesktopRunTest() {
    // mkdtemp fills in the X's in place, so after the call tmpl holds the real folder name.
    std::string tmpl = (fs::temp_directory_path() / "solvane-run-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    folder_ = std::make_unique<pt::FixedFolder>(Default().executable, dir_.string() + "/");
    fs::create_directory(dir_ / "images");
    // The factor 1 + x + 2y runs from 1 to 4, giving four different colours from 0x102030 to
    // 0x4080C0.
    std::ofstream(dir_ / "images" / "a.bmp", std::ios::binary)
        << fixture::Bmp24(2, 2, [](int x, int y) { return 0x102030u * (1 + x + 2 * y); });
    // registry_ took Default().registry before this body ran, so the store's path has to be looked
    // up on use for it to land under dir_.
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    // The real apply call must not reach the desktop of whoever runs the tests.
    unsetenv("DISPLAY");
  }
  ~DesktopRunTest() override {
    app::FinalizeUnit();
    unsetenv("XDG_CONFIG_HOME");
    // A store that was never written makes permissions fail; the error code keeps that from
    // throwing out of the destructor.
    std::error_code ec;
    fs::permissions(store(), fs::perms::owner_read | fs::perms::owner_write, ec);
    fs::remove_all(dir_, ec);
  }
  std::string save_file() const { return dir_.string() + "/Solvane Wallpaper.bmp"; }
  fs::path store() const { return dir_ / "config/solvane/registry.reg"; }
  // The temporary stream closes at the end of the statement, so the file is complete before Run
  // reads it. It names no save path, yet the tests expect the bitmap at save_file().
  void Settings(const std::string& tile_wall, const std::string& apply) {
    std::ofstream(dir_ / "Solvane.ini")
        << "[Images]\nTileWall=" << tile_wall << "\nApply=" << apply << "\n";
  }
  void Store(const std::string& text) {
    fs::create_directories(store().parent_path());
    std::ofstream(store(), std::ios::binary) << text;
  }
  std::string Stored(std::string_view name) {
    auto value = posix::RegistryStore(store()).Read("Control Panel\\Desktop", name);
    if (!value) return "<none>";
    return std::string(value->data.begin(), value->data.end() - 1);
  }
  // Runs the program block; returns its exit code.
  int Run() {
    Platform real = Default();
    // Initialised by position, so the order must match Platform's fields. Registry and apply go
    // through the recorders; the message box and process are replaced, so that an error shows no
    // dialog and an exit does not end the test program.
    Platform p{*folder_,  real.profiles, real.directories, real.files,
               registry_, apply_,        real.clock,       real.display,
               box_,      process_,      real.text};
    try {
      return app::ProgramMain(p);
    } catch (const ExitCalled& e) {
      return e.code;
    }
  }

  fs::path dir_;
  std::unique_ptr<pt::FixedFolder> folder_;
  // Must stay declared before registry_ and apply_, which are constructed with a reference to it.
  std::vector<std::string> log_;
  desktop::testing::RecordingRegistry registry_{Default().registry, log_};
  RecordingApply apply_{Default().system_parameters, log_};
  RecordingBox box_;
  ThrowingProcess process_;
};

// The third entry is only a prefix; compare against Writes() for a full run. Size 2 holds for a
// one-character TileWall plus its terminator.
const std::vector<std::string> kWrites = {
    "open Control Panel\\Desktop 0xf003f",
    "set TileWallpaper type 1 size 2",
    "set Wallpaper type 1 size ",  // + the path's length + 1
    "close",
};

std::vector<std::string> Writes(const std::string& save_file) {
  std::vector<std::string> log = kWrites;
  log[2] += std::to_string(save_file.size() + 1);
  return log;
}

// No store is put in place first, so this also covers a run that has to create the store and its
// key.
TEST_F(DesktopRunTest, ApplyFalseWritesBothValuesAndAppliesNothing) {
  Settings("1", "0");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(log_, Writes(save_file()));
  EXPECT_EQ(Stored("TileWallpaper"), "1");
  EXPECT_EQ(Stored("Wallpaper"), save_file());
  EXPECT_TRUE(box_.shown.empty());
}

// A refused apply changes neither the exit code nor the stored values, and shows no message.
TEST_F(DesktopRunTest, ApplyTrueAppliesOnceAfterBothWritesAndTheClose) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "apply refused" : "apply made");
    log_.clear();
    apply_.refuse = refused;
    Settings("0", "1");
    EXPECT_EQ(Run(), 0);
    std::vector<std::string> expected = Writes(save_file());
    expected.push_back("apply 20 0 " + save_file() + " 2");
    EXPECT_EQ(log_, expected);
    EXPECT_EQ(Stored("TileWallpaper"), "0");
    EXPECT_EQ(Stored("Wallpaper"), save_file());
    EXPECT_TRUE(box_.shown.empty());
    app::FinalizeUnit();
  }
}

// Apply is on in every case, so the missing apply line shows that the failure stopped the run. An
// opened key is closed even when a write fails. A refused second write logs the same lines as a
// good run, and the first value stays written: "1" beside the old "/old.bmp".
TEST_F(DesktopRunTest, FailedWriteEndsTheRunBeforeTheApplyCall) {
  const std::string old =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"TileWallpaper\"=\"0\"\n"
      "\"Wallpaper\"=\"/old.bmp\"\n";
  struct Case {
    const char* name;
    std::string store;
    std::set<std::string> refused;
    std::vector<std::string> log;
    std::string tile, wallpaper;  // stored afterwards
  } cases[] = {
      {"store without the key",
       "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel]\n",
       {},
       {"open Control Panel\\Desktop 0xf003f failed"},
       "<none>",
       "<none>"},
      {"first write refused",
       old,
       {"TileWallpaper"},
       {kWrites[0], kWrites[1], "close"},
       "0",
       "/old.bmp"},
      {"second write refused", old, {"Wallpaper"}, Writes(save_file()), "1", "/old.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    box_.shown.clear();
    registry_.refused = c.refused;
    Store(c.store);
    Settings("1", "1");
    EXPECT_EQ(Run(), 217);
    EXPECT_EQ(log_, c.log);
    EXPECT_EQ(Stored("TileWallpaper"), c.tile);
    EXPECT_EQ(Stored("Wallpaper"), c.wallpaper);
    ASSERT_EQ(box_.shown.size(), 1u);
    // The prefix is 27 characters long; what follows "at " is left unchecked.
    EXPECT_EQ(box_.shown[0].substr(0, 27), "Error|Runtime error 217 at ");
  }
}

}  // namespace
