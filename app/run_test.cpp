// Whole runs in-process on the in-memory platform: the order of the steps, what each leaves,
// and the report of a failed run.
#include "app/run.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/failure.h"
#include "bmp/testing/bmp_builder.h"
#include "desktops/memory/memory_desktop.h"
#include "desktops/testing/wrappers.h"
#include "platform/memory/memory_platform.h"
#include "platform/testing/wrappers.h"
#include "wallpaper/compose.h"

namespace {

namespace pt = platform::testing;
using platform::Platform;
using platform::memory::MemoryPlatform;
using Log = std::vector<std::string>;
using pt::RefusingProfiles;

const std::string kSep(1, platform::kPathSeparator);
const std::string kReportStart = "Error|Runtime error 217 at ";

// The running desktop's calls in the log of the desktop settings' recording; a show that the
// desktop refuses when asked to.
class RecordingDesktop : public desktops::testing::RecordingDesktop {
 public:
  using desktops::testing::RecordingDesktop::RecordingDesktop;
  bool ShowWallpaper(const std::string& path, layout::Placement placement) override {
    const bool shown = desktops::testing::RecordingDesktop::ShowWallpaper(path, placement);
    return refuse_show ? false : shown;
  }
  bool refuse_show = false;
};

// A listing that throws what it is given.
class ThrowingImages : public platform::ImageFolder {
 public:
  explicit ThrowingImages(std::function<void()> raise) : raise_(std::move(raise)) {}
  platform::FolderListing Scan(const std::string&, const std::vector<std::string>&, bool) override {
    raise_();
    return {};
  }

 private:
  std::function<void()> raise_;
};

class RunTest : public ::testing::Test {
 protected:
  RunTest() {
    memory_.AddFile(images() + kSep + "a.bmp", bmp::testing::Bmp24(2, 2, [](int x, int y) {
                      return 0x102030u * static_cast<std::uint32_t>(1 + x + 2 * y);
                    }));
  }
  std::string ini() const { return memory_.folder() + "Solvane.ini"; }
  std::string images() const { return memory_.folder() + "images"; }
  std::string save_file() const { return memory_.folder() + "Solvane Wallpaper.bmp"; }
  void Settings(const std::string& tile_wall, const std::string& apply) {
    memory_.AddFile(ini(), "[Images]\nTileWall=" + tile_wall + "\nApply=" + apply + "\n");
  }
  std::string Stored(const std::string& name) const {
    return memory_.DesktopValue(name).value_or("<none>");
  }
  Platform Make() {
    Platform m = memory_.platform();
    return Platform{m.program, profiles_, *images_,       m.files,   settings_,
                    m.clock,   m.display, m.error_report, m.process, m.text};
  }
  // Runs the whole program; returns its exit code.
  int RunProgram() {
    Platform p = Make();
    try {
      return app::ProgramMain(p, desktop_);
    } catch (const MemoryPlatform::ExitCalled& e) {
      return e.code;
    }
  }
  Log Writes() const {
    return {"open", "set TileWallpaper = 1", "set Wallpaper = " + save_file(), "close"};
  }

  MemoryPlatform memory_;
  RefusingProfiles profiles_{memory_.platform().profiles};
  platform::ImageFolder* images_ = &memory_.platform().images;
  pt::RecordingDesktop settings_{memory_.platform().desktop};
  desktops::memory::MemoryDesktop running_{memory_};
  RecordingDesktop desktop_{running_, settings_.log};
};

TEST_F(RunTest, SettingsAreWrittenBackFirstAndARefusalEndsTheRun) {
  memory_.RemoveFile(images() + kSep + "a.bmp");  // nothing to choose: the run ends after them
  Platform p = Make();
  app::RunOnce(p, desktop_, 24);
  EXPECT_EQ(profiles_.writes, (Log{"SaveFile", "ImgDir", "TileWall", "Apply"}));
  EXPECT_EQ(profiles_.flushes, 1);
  EXPECT_EQ(memory_.File(ini()), "[Images]\nSaveFile=" + save_file() + "\nImgDir=" + images() +
                                     "\nTileWall=0\nApply=0\n");
  EXPECT_TRUE(desktop_.log.empty());

  profiles_.allowed = 0;
  EXPECT_THROW(app::RunOnce(p, desktop_, 24), base::Failure);
}

TEST_F(RunTest, CompletedRunShowsNothing) {
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_TRUE(memory_.reports().empty());
  EXPECT_TRUE(memory_.HasFile(save_file()));
}

TEST_F(RunTest, RefusedWriteEndsWithTheRuntimeErrorReport) {
  profiles_.allowed = 2;  // "TileWall" is refused
  EXPECT_EQ(RunProgram(), 217);
  EXPECT_EQ(profiles_.writes, (Log{"SaveFile", "ImgDir", "TileWall"}));
  EXPECT_EQ(profiles_.flushes, 0);
  ASSERT_EQ(memory_.reports().size(), 1u);
  const std::string& shown = memory_.reports()[0];
  EXPECT_EQ(shown.substr(0, kReportStart.size()), kReportStart);
  EXPECT_EQ(shown.find_first_not_of("0123456789ABCDEF", kReportStart.size()),
            kReportStart.size() + 8);
  EXPECT_EQ(shown.substr(kReportStart.size() + 8),
            "|" + ini() + " に書き込めません: refused by the test");
  EXPECT_FALSE(memory_.HasFile(save_file()));
}

// NoRepeat's round is written after the bitmap: a run whose bitmap cannot be written uses up
// nothing of it, and one that writes it counts its picture.
TEST_F(RunTest, NoRepeatCountsAPictureOnlyOnceItsBitmapIsWritten) {
  const std::string shown = memory_.folder() + "Solvane.shown";
  memory_.AddFile(ini(), "[Images]\nNoRepeat=1\n");
  memory_.SetReadOnly(save_file());
  EXPECT_EQ(RunProgram(), 217);
  EXPECT_FALSE(memory_.HasFile(shown));
  memory_.SetReadOnly(save_file(), false);
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_EQ(memory_.File(shown), "Solvane shown pictures 1\na.bmp\n");
}

// A full memory while a picture is read names the picture.
TEST_F(RunTest, OutOfResourcesNamesThePicture) {
  memory_.RemoveFile(images() + kSep + "a.bmp");
  memory_.AddFile(images() + kSep + "a.jpg", std::string("\xff\xd8\xff", 3));
  Settings("0", "0");
  struct Hungry : platform::testing::TextWrapper {
    using TextWrapper::TextWrapper;
    std::string LowerCase(std::string_view) override { throw std::bad_alloc(); }
  } hungry(memory_.platform().text);
  Platform m = memory_.platform();
  Platform p{m.program, profiles_, *images_,       m.files,   settings_,
             m.clock,   m.display, m.error_report, m.process, hungry};
  try {
    app::ProgramMain(p, desktop_);
  } catch (const MemoryPlatform::ExitCalled&) {
  }
  ASSERT_EQ(memory_.reports().size(), 1u);
  EXPECT_NE(memory_.reports()[0].find("|" + std::string(base::messages::kOutOfResources) + ": " +
                                      images() + kSep + "a.jpg: std::bad_alloc"),
            std::string::npos)
      << memory_.reports()[0];
}

// Exceptions that are no Failure name the run itself; only a full memory reads as one.
TEST_F(RunTest, OtherExceptionsNameTheRunItselfAndTellWhatHappened) {
  const std::string text = app::RuntimeErrorText(
      217, platform::ImageOffset(reinterpret_cast<const void*>(&app::RunOnce)));
  const struct {
    std::function<void()> raise;
    std::string cause;
  } cases[] = {
      {[] { throw std::bad_alloc(); },
       std::string(base::messages::kOutOfResources) + ": std::bad_alloc"},
      {[] { throw std::out_of_range("vector::at: 3 >= 2"); },
       "std::out_of_range: vector::at: 3 >= 2"},
      {[] { throw std::runtime_error("no such thing"); }, "std::runtime_error: no such thing"},
      {[] { throw 42; }, "int"},
  };
  std::size_t reports = 0;
  for (const auto& c : cases) {
    ThrowingImages throwing(c.raise);
    images_ = &throwing;
    EXPECT_EQ(RunProgram(), 217) << c.cause;
    ASSERT_EQ(memory_.reports().size(), ++reports) << c.cause;
    EXPECT_EQ(memory_.reports().back(), "Error|" + text + "|" + c.cause);
  }
}

TEST(RuntimeErrorText, FillsTheTemplate) {
  EXPECT_EQ(app::RuntimeErrorText(217, 0), "Runtime error 217 at 00000000");
  EXPECT_EQ(app::RuntimeErrorText(217, 0x4A3F), "Runtime error 217 at 00004A3F");
  EXPECT_EQ(app::RuntimeErrorText(217, 0xDEADBEEF), "Runtime error 217 at DEADBEEF");
}

TEST(FailureMessages, NameWhatFailed) {
  try {
    throw base::FileCreateError("/x/Solvane Wallpaper.bmp", "No such file or directory");
  } catch (const base::Failure& f) {
    EXPECT_TRUE(f.IsStreamFailure());
    EXPECT_STREQ(f.what(), "ファイル /x/Solvane Wallpaper.bmp を作成できません");
    EXPECT_EQ(f.Cause(),
              "ファイル /x/Solvane Wallpaper.bmp を作成できません: No such file or directory");
  }
}

TEST_F(RunTest, ApplyFalseWritesBothValuesAndShowsNothing) {
  Settings("1", "0");
  EXPECT_EQ(RunProgram(), 0);
  Log recorded = Writes();
  recorded.push_back("record " + save_file() + " tiled");
  EXPECT_EQ(desktop_.log, recorded);
  EXPECT_EQ(Stored("TileWallpaper"), "1");
  EXPECT_EQ(Stored("Wallpaper"), save_file());
  EXPECT_TRUE(memory_.reports().empty());
}

TEST_F(RunTest, ApplyTrueShowsOnceAfterBothWritesAndTheClose) {
  struct Case {
    const char* tile_wall;
    const char* shown;
  } cases[] = {{"0", " centred"}, {"1", " tiled"}, {"2", " centred"}, {"01", " centred"}};
  for (const Case& c : cases) {
    for (bool refused : {false, true}) {
      SCOPED_TRACE(std::string(c.tile_wall) + (refused ? ", show refused" : ", shown"));
      desktop_.log.clear();
      desktop_.refuse_show = refused;
      Settings(c.tile_wall, "1");
      EXPECT_EQ(RunProgram(), 0);
      const Log expected = {"open",
                            "set TileWallpaper = " + std::string(c.tile_wall),
                            "set Wallpaper = " + save_file(),
                            "close",
                            "record " + save_file() + c.shown,
                            "show " + save_file() + c.shown};
      EXPECT_EQ(desktop_.log, expected);
      EXPECT_EQ(Stored("TileWallpaper"), c.tile_wall);
      EXPECT_EQ(Stored("Wallpaper"), save_file());
      EXPECT_TRUE(memory_.reports().empty());
    }
  }
}

// A Style that names no placement: one warning, then the run as without it.
TEST_F(RunTest, UnknownStyleWarnsOnceAndTileWallDecides) {
  memory_.AddFile(ini(), "[Images]\nTileWall=1\nApply=1\nStyle=Zoomed\n");
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_EQ(memory_.notices(),
            (Log{"Style: \"Zoomed\" is not one of center, centre, tile, stretch, "
                 "fit, fill, span; TileWall decides the layout"}));
  Log expected = Writes();
  expected.push_back("record " + save_file() + " tiled");
  expected.push_back("show " + save_file() + " tiled");
  EXPECT_EQ(desktop_.log, expected);
  EXPECT_EQ(Stored("WallpaperStyle"), "<none>");
  EXPECT_TRUE(memory_.reports().empty());
}

TEST_F(RunTest, StyleIsRecordedAndShown) {
  memory_.AddFile(ini(), "[Images]\nTileWall=1\nApply=1\nStyle=fill\n");
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_TRUE(memory_.notices().empty());
  EXPECT_EQ(desktop_.log,
            (Log{"open", "set TileWallpaper = 0", "set Wallpaper = " + save_file(),
                 "set WallpaperStyle = 10", "close", "record " + save_file() + " filled",
                 "show " + save_file() + " filled"}));
}

// LockScreen: the lock screen is asked for SaveFile once the wallpaper is recorded and shown;
// without the key (or with 0) it is never asked. A greeter that cannot read it is told of.
TEST_F(RunTest, LockScreenIsAskedLastAndOnlyWithTheKey) {
  const struct {
    const char* lines;
    desktops::LockScreenResult result;
    bool asked;
    bool notice;
  } cases[] = {
      {"", desktops::LockScreenResult::kSet, false, false},
      {"LockScreen=0\n", desktops::LockScreenResult::kSet, false, false},
      {"LockScreen=1\n", desktops::LockScreenResult::kSet, true, false},
      {"LockScreen=1\n", desktops::LockScreenResult::kNotSet, true, false},
      {"LockScreen=0x10\n", desktops::LockScreenResult::kGreeterCannotRead, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lines) + " answered " + std::to_string(static_cast<int>(c.result)));
    MemoryPlatform memory;
    memory.AddFile(memory.folder() + "images" + kSep + "a.bmp",
                   bmp::testing::Bmp24(2, 2, [](int, int) { return 0x102030u; }));
    memory.AddFile(memory.folder() + "Solvane.ini",
                   "[Images]\nTileWall=1\nApply=1\n" + std::string(c.lines));
    desktops::memory::MemoryDesktop desktop(memory);
    desktop.SetLockScreenResult(c.result);
    Platform p = memory.platform();
    app::RunOnce(p, desktop, 24);
    const std::string bitmap = memory.folder() + "Solvane Wallpaper.bmp";
    Log expected = {"open", "set TileWallpaper=1", "set Wallpaper=" + bitmap,
                    "record " + bitmap + " tiled", "show " + bitmap + " tiled"};
    if (c.asked) expected.push_back("lock-screen " + bitmap);
    EXPECT_EQ(memory.desktop_log(), expected);
    EXPECT_EQ(memory.notices(),
              c.notice ? Log{"LockScreen: the login screen cannot read " + bitmap +
                             " (the file or a folder above it is closed to other users); it "
                             "keeps its picture"}
                       : Log{});
  }
}

TEST_F(RunTest, FailedWriteEndsTheRunBeforeTheShow) {
  struct Case {
    const char* name;
    bool key;
    std::vector<std::string> refused;
    Log log;
    std::string tile, wallpaper;  // stored afterwards
    std::string cause;
  } cases[] = {
      {"settings without the desktop key",
       false,
       {},
       {"open failed: no desktop key"},
       "<none>",
       "<none>",
       "'TileWallpaper' の設定に失敗しました: no desktop key"},
      {"first write refused",
       true,
       {"TileWallpaper"},
       {"open", "set TileWallpaper = 1", "close"},
       "0",
       "/old.bmp",
       "'TileWallpaper' の設定に失敗しました: refused by the test"},
      {"second write refused",
       true,
       {"Wallpaper"},
       Writes(),
       "1",
       "/old.bmp",
       "'Wallpaper' の設定に失敗しました: refused by the test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_.SetDesktopKeyExists(true);
    if (c.key) {
      std::unique_ptr<platform::DesktopSettings> old;
      ASSERT_TRUE(memory_.platform().desktop.OpenSettings(&old).ok());
      ASSERT_TRUE(old->SetText("TileWallpaper", "0").ok());
      ASSERT_TRUE(old->SetText("Wallpaper", "/old.bmp").ok());
    }
    memory_.SetDesktopKeyExists(c.key);
    desktop_.log.clear();
    settings_.refused = c.refused;
    const std::size_t reports = memory_.reports().size();
    Settings("1", "1");
    EXPECT_EQ(RunProgram(), 217);
    EXPECT_EQ(desktop_.log, c.log);
    EXPECT_EQ(Stored("TileWallpaper"), c.tile);
    EXPECT_EQ(Stored("Wallpaper"), c.wallpaper);
    ASSERT_EQ(memory_.reports().size(), reports + 1);
    const std::string& shown = memory_.reports().back();
    EXPECT_EQ(shown.substr(0, kReportStart.size()), kReportStart);
    EXPECT_EQ(shown.substr(kReportStart.size() + 8), "|" + c.cause);
  }
}

}  // namespace

namespace {

// PerMonitor on a desktop that takes a picture for each monitor.
class PerMonitorRunTest : public RunTest {
 protected:
  PerMonitorRunTest() {
    memory_.RemoveFile(images() + kSep + "a.bmp");
    // Pictures told apart by their widths.
    for (int w = 1; w <= 3; ++w) {
      Picture(w, bmp::testing::Bmp24(w, 1, [](int x, int) { return 0x010203u * (x + 1u); }));
    }
  }
  void Picture(int width, std::string bytes) {
    pictures_[width] = bytes;
    memory_.AddFile(images() + kSep + "p" + std::to_string(width) + ".bmp", std::move(bytes));
  }
  static layout::MonitorLayout Layout(int monitors, layout::MonitorLayout::Mode mode = Each) {
    layout::MonitorLayout layout;
    layout.mode = mode;
    for (int i = 0; i < monitors; ++i) {
      layout.monitors.push_back({"M" + std::to_string(i), {100 * i, 0, 100, 80}});
    }
    return layout;
  }
  // The width of the picture in the bitmap at path, 0 for an empty one; -1 when it holds none of
  // the pictures as they came.
  int WidthIn(const std::string& path) const {
    const std::string bytes = memory_.File(path).value_or("<none>");
    if (bytes.empty()) return 0;
    for (const auto& [width, picture] : pictures_) {
      if (picture == bytes) return width;
    }
    return -1;
  }
  std::string Bitmap(int n) const {
    return n == 1 ? save_file()
                  : memory_.folder() + "Solvane Wallpaper " + std::to_string(n) + ".bmp";
  }
  static layout::MonitorLayout Composed(int width, int height) {
    layout::MonitorLayout layout = Layout(2, layout::MonitorLayout::Mode::kComposed);
    layout.width = width;
    layout.height = height;
    return layout;
  }
  static constexpr auto Each = layout::MonitorLayout::Mode::kEach;
  std::map<int, std::string> pictures_;
};

TEST_F(PerMonitorRunTest, EachMonitorGetsItsOwnBitmapAndTheDesktopIsToldWhich) {
  running_.SetMonitors(Layout(3));
  for (const char* apply : {"0", "1"}) {
    SCOPED_TRACE(apply);
    desktop_.log.clear();
    memory_.AddFile(ini(), "[Images]\nApply=" + std::string(apply) + "\nPerMonitor=1\nStyle=fit\n");
    EXPECT_EQ(RunProgram(), 0);
    std::set<int> widths;
    for (int n = 1; n <= 3; ++n) widths.insert(WidthIn(Bitmap(n)));
    EXPECT_EQ(widths, (std::set<int>{1, 2, 3}));
    const std::string each = "M0=" + Bitmap(1) + ", M1=" + Bitmap(2) + ", M2=" + Bitmap(3) + " fit";
    Log expected = {"monitors",
                    "open",
                    "set TileWallpaper = 0",
                    "set Wallpaper = " + save_file(),
                    "set WallpaperStyle = 6",
                    "close",
                    "record-each " + each};
    if (apply[0] == '1') expected.push_back("show-each " + each);
    EXPECT_EQ(desktop_.log, expected);
    EXPECT_TRUE(memory_.reports().empty());
  }
}

// A file of a monitor bitmap's name that no run recorded is kept, its monitor told SaveFile;
// the bitmaps the run writes are recorded, and the next run replaces them.
TEST_F(PerMonitorRunTest, OnlyBitmapsTheProgramWroteAreReplaced) {
  running_.SetMonitors(Layout(3));
  memory_.AddFile(ini(), "[Images]\nPerMonitor=1\nStyle=fit\n");
  memory_.AddFile(Bitmap(2), "mine");
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_EQ(memory_.File(Bitmap(2)), "mine");
  EXPECT_GT(WidthIn(Bitmap(3)), 0);
  EXPECT_NE(WidthIn(Bitmap(3)), WidthIn(Bitmap(1)));
  EXPECT_EQ(desktop_.log.back(),
            "record-each M0=" + Bitmap(1) + ", M1=" + Bitmap(1) + ", M2=" + Bitmap(3) + " fit");
  ASSERT_EQ(memory_.notices().size(), 1u);
  EXPECT_EQ(memory_.notices()[0].rfind("PerMonitor: " + Bitmap(2) + " is no bitmap", 0), 0u);
  const std::string record = memory_.File(memory_.folder() + "Solvane.bitmaps").value_or("");
  EXPECT_EQ(record.rfind("Solvane monitor bitmaps 1\n", 0), 0u);
  EXPECT_NE(record.find(" " + Bitmap(3) + "\n"), std::string::npos);
  EXPECT_EQ(record.find(Bitmap(2)), std::string::npos);
  // Its own bitmap it replaces: another picture drawn for it shows.
  std::set<int> widths;
  for (platform::TimeOfDay t : {platform::TimeOfDay{0, 0, 0, 0}, platform::TimeOfDay{1, 2, 3, 4},
                                platform::TimeOfDay{12, 34, 56, 789}}) {
    memory_.SetTime(t);
    EXPECT_EQ(RunProgram(), 0);
    widths.insert(WidthIn(Bitmap(3)));
  }
  EXPECT_GT(widths.size(), 1u);
  EXPECT_EQ(memory_.notices().size(), 4u);  // w 2.bmp, once a run
  EXPECT_TRUE(memory_.reports().empty());
}

// Three monitors and two pictures, one of them invalid: no failure, the invalid one an empty
// bitmap as ever; the third monitor's picture is not the second's.
TEST_F(PerMonitorRunTest, MoreMonitorsThanPicturesAndAnInvalidOne) {
  memory_.RemoveFile(images() + kSep + "p3.bmp");
  Picture(2, std::string(64, 'x'));  // no "BM": an invalid picture
  running_.SetMonitors(Layout(3));
  memory_.AddFile(ini(), "[Images]\nPerMonitor=1\n");
  for (platform::TimeOfDay t : {platform::TimeOfDay{0, 0, 0, 0}, platform::TimeOfDay{1, 2, 3, 4},
                                platform::TimeOfDay{12, 34, 56, 789}}) {
    memory_.SetTime(t);
    EXPECT_EQ(RunProgram(), 0);
    const int first = WidthIn(Bitmap(1)), second = WidthIn(Bitmap(2));
    EXPECT_EQ(std::set<int>({first, second}), (std::set<int>{0, 1}));
    EXPECT_EQ(WidthIn(Bitmap(3)), first);
  }
  EXPECT_TRUE(memory_.reports().empty());
}

// A desktop of one picture for all: one bitmap of the whole layout, each monitor's picture
// stretched over its rectangle, black beside them; recorded and shown spanned. On a screen of
// 256 colours, the same in 8 bits.
TEST_F(PerMonitorRunTest, ComposedLayoutIsOneSpannedBitmap) {
  for (int w = 1; w <= 3; ++w)
    memory_.RemoveFile(images() + kSep + "p" + std::to_string(w) + ".bmp");
  memory_.AddFile(images() + kSep + "red.bmp",
                  bmp::testing::Bmp24(2, 1, [](int, int) { return 0xFF0000u; }));
  memory_.AddFile(images() + kSep + "blue.bmp",
                  bmp::testing::Bmp24(1, 1, [](int, int) { return 0x0000FFu; }));
  layout::MonitorLayout layout = Composed(6, 3);
  layout.monitors = {{"A", {0, 0, 4, 2}}, {"B", {4, 0, 2, 2}}};
  running_.SetMonitors(layout);
  memory_.AddFile(ini(), "[Images]\nApply=1\nPerMonitor=1\nStyle=stretch\n");
  for (int bits : {24, 8}) {
    SCOPED_TRACE(bits);
    desktop_.log.clear();
    memory_.SetDisplayBits(bits);
    EXPECT_EQ(RunProgram(), 0);
    const bmp::testing::BmpParts bmp =
        bmp::testing::ParseBmp(memory_.File(save_file()).value_or(""));
    ASSERT_EQ(bmp.width, 6);
    ASSERT_EQ(bmp.height, 3);
    EXPECT_EQ(bmp.bits, bits);
    // The colours of a row, top row first, as 0xRRGGBB.
    const auto colours = [&](int top) {
      std::vector<std::uint32_t> out;
      const std::vector<std::uint8_t> row = bmp::testing::Row(bmp, 2 - top);
      for (int x = 0; x < 6; ++x) {
        if (bits == 8) {
          const bmp::RgbQuad& q = bmp.table.at(row[static_cast<std::size_t>(x)]);
          out.push_back(std::uint32_t{q.red} << 16 | std::uint32_t{q.green} << 8 | q.blue);
        } else {
          const std::uint8_t* p = row.data() + 3 * x;
          out.push_back(std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
        }
      }
      return out;
    };
    const std::uint32_t a = colours(0)[0], b = a == 0xFF0000u ? 0x0000FFu : 0xFF0000u;
    EXPECT_TRUE(a == 0xFF0000u || a == 0x0000FFu);
    for (int top : {0, 1}) EXPECT_EQ(colours(top), (std::vector<std::uint32_t>{a, a, a, a, b, b}));
    EXPECT_EQ(colours(2), std::vector<std::uint32_t>(6, 0));
    EXPECT_EQ(desktop_.log,
              (Log{"monitors", "open", "set TileWallpaper = 0", "set Wallpaper = " + save_file(),
                   "set WallpaperStyle = 2", "close", "record " + save_file() + " spanned",
                   "show " + save_file() + " spanned"}));
    EXPECT_FALSE(memory_.HasFile(Bitmap(2)));
    EXPECT_TRUE(memory_.reports().empty());
  }
}

// One monitor, a desktop that cannot say, more monitors than a run takes, or a
// PerMonitor of 0: the single picture as without the key, SaveFile alone.
TEST_F(PerMonitorRunTest, OneMonitorOrNoLayoutRunsAsWithoutTheKey) {
  const struct {
    const char* per_monitor;
    layout::MonitorLayout layout;
    bool asked;
  } cases[] = {
      {"1", Layout(1), true},
      {"1", Layout(3, layout::MonitorLayout::Mode::kNone), true},
      {"1", Layout(static_cast<int>(layout::kMaxMonitors) + 1), true},
      {"1", Composed(0, 80), true},
      {"1", Composed(wallpaper::kMaxComposedSide + 1, 80), true},
      {"0", Layout(3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout.monitors.size());
    desktop_.log.clear();
    running_.SetMonitors(c.layout);
    memory_.AddFile(ini(), "[Images]\nTileWall=1\nPerMonitor=" + std::string(c.per_monitor) + "\n");
    EXPECT_EQ(RunProgram(), 0);
    Log expected = Writes();
    if (c.asked) expected.insert(expected.begin(), "monitors");
    expected.push_back("record " + save_file() + " tiled");
    EXPECT_EQ(desktop_.log, expected);
    EXPECT_GT(WidthIn(save_file()), 0);
    EXPECT_FALSE(memory_.HasFile(Bitmap(2)));
  }
}

}  // namespace
