// The choice of a picture that suits its monitor (MatchShape, MinSize) in whole runs on the
// in-memory platform, in both builds: candidates of known sizes, monitors and keys, and the
// names drawn (told by the colour of the bitmaps written), at several clocks, against the runs
// without the keys.
#include "app/match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/plan.h"
#include "app/run.h"
#include "bmp/testing/bmp_builder.h"
#include "desktops/memory/memory_desktop.h"
#include "imagepick/imagepick.h"
#include "platform/memory/memory_platform.h"
#include "platform/testing/wrappers.h"
#include "wallpaper/testing/exif.h"
#include "wallpaper/testing/make_jpeg.h"

namespace {

using layout::Rect;
using platform::TimeOfDay;
using platform::memory::MemoryPlatform;
using Names = std::vector<std::string>;
using Mode = layout::MonitorLayout::Mode;

const std::string kSep(1, platform::kPathSeparator);

// A picture of the catalogue: its size, its one colour, how it is stored.
struct Picture {
  int width, height;
  enum class Stored { kBmp, kTurnedJpeg, kOther, kText } stored = Stored::kBmp;
};

// The pictures the rows pick from, by name, each in a colour of its own; "n<i>.bmp" are 40 x 30.
Picture Catalogued(const std::string& name) {
  static const std::map<std::string, Picture> pictures = {
      {"l1.bmp", {40, 30}},
      {"l2.bmp", {40, 30}},
      {"l3.bmp", {40, 30}},  // landscape
      {"l4.bmp", {40, 30}},
      {"l5.bmp", {40, 30}},
      {"l6.bmp", {40, 30}},
      {"m1.bmp", {40, 30}},
      {"m2.bmp", {40, 30}},
      {"m3.bmp", {40, 30}},
      {"m4.bmp", {40, 30}},
      {"m5.bmp", {40, 30}},
      {"m6.bmp", {40, 30}},
      {"p1.bmp", {30, 40}},
      {"p2.bmp", {30, 40}},  // portrait
      {"sq.bmp", {30, 30}},  // square: landscape
      {"s1.bmp", {30, 20}},
      {"s2.bmp", {30, 20}},
      {"s3.bmp", {30, 20}},
      {"g1.bmp", {120, 90}},
      {"g2.bmp", {120, 90}},   // larger than either monitor
      {"tall.bmp", {70, 90}},  // portrait, larger than the portrait one
      // Against 100 x 75 at MinSize=50: just enough, a row short, a column short.
      {"half.bmp", {50, 38}},
      {"under.bmp", {50, 37}},
      {"narrow.bmp", {49, 40}},
      // Stored landscape, shown portrait upright.
      {"turned.jpg", {40, 30, Picture::Stored::kTurnedJpeg}},
      {"gif.bmp", {30, 40, Picture::Stored::kOther}},
      {"text.bmp", {30, 40, Picture::Stored::kText}},
  };
  const auto found = pictures.find(name);
  return found != pictures.end() ? found->second : Picture{40, 30};
}

// A colour for each name, far enough from the others that a JPEG's keeps to its own.
std::uint32_t ColourOf(const std::string& name) {
  std::uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return (h & 0xE0E0E0u) | 0x101010u;
}

std::string BytesOf(const std::string& name) {
  const Picture p = Catalogued(name);
  const std::uint32_t colour = ColourOf(name);
  const std::string bmp =
      bmp::testing::Bmp24(p.width, p.height, [colour](int, int) { return colour; });
  switch (p.stored) {
    case Picture::Stored::kBmp:
      return bmp;
    case Picture::Stored::kTurnedJpeg: {
      std::vector<std::uint8_t> rgb;
      for (int i = 0; i < p.width * p.height; ++i) {
        rgb.insert(rgb.end(),
                   {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                    static_cast<std::uint8_t>(colour)});
      }
      const std::string jpeg = wallpaper::testing::MakeJpeg(
          {.width = p.width, .height = p.height, .pixels = rgb, .quality = 100});
      return wallpaper::testing::WithSegment(jpeg, wallpaper::testing::ExifSegment(6, false));
    }
    case Picture::Stored::kOther:
      return "GIF89a" + bmp.substr(6);  // no BMP at all, whatever follows
    case Picture::Stored::kText:
      return "not a picture";
  }
  return bmp;
}

Names Landscapes() { return {"l1.bmp", "l2.bmp", "l3.bmp", "l4.bmp", "l5.bmp", "l6.bmp"}; }
Names With(Names names, const Names& more) {
  names.insert(names.end(), more.begin(), more.end());
  return names;
}
std::set<std::string> SetOf(const Names& names) { return {names.begin(), names.end()}; }

constexpr Rect kPortrait{0, 0, 60, 80}, kLandscape{60, 0, 100, 75}, kPortrait2{160, 0, 60, 80};

// What the desktop tells of: its monitors (PerMonitor) and its screen.
struct Desk {
  Mode mode = Mode::kNone;
  std::vector<Rect> monitors;
  std::optional<Rect> screen;
};
Desk Screen(Rect r) { return {Mode::kNone, {}, r}; }
Desk Each(std::vector<Rect> monitors) { return {Mode::kEach, std::move(monitors), std::nullopt}; }

// Counts the openings of the pictures, header reads and all.
class CountingFiles : public platform::testing::FileSystemWrapper {
 public:
  CountingFiles(base::FileSystem& target, std::string folder)
      : FileSystemWrapper(target), folder_(std::move(folder)) {}
  base::Status OpenForReading(const std::string& path,
                              std::unique_ptr<base::ReadableFile>* file) override {
    if (path.rfind(folder_, 0) == 0) ++opened;
    return FileSystemWrapper::OpenForReading(path, file);
  }
  int opened = 0;

 private:
  std::string folder_;
};

// Keys without MatchShape and MinSize.
std::string Keyless(const std::string& keys) {
  std::string kept;
  std::size_t at = 0;
  while (at < keys.size()) {
    const std::size_t end = keys.find('\n', at);
    const std::string line = keys.substr(at, end - at + 1);
    if (line.rfind("MatchShape=", 0) != 0 && line.rfind("MinSize=", 0) != 0) kept += line;
    at = end == std::string::npos ? keys.size() : end + 1;
  }
  return kept;
}

class MatchTest : public ::testing::Test {
 protected:
  std::string images() const { return memory_.folder() + "images"; }
  std::string save_file() const { return memory_.folder() + "Solvane Wallpaper.bmp"; }
  void Pictures(const Names& names) {
    for (const std::string& f : memory_.Files()) {
      if (f.rfind(images() + kSep, 0) == 0) memory_.RemoveFile(f);
    }
    for (const std::string& name : names) memory_.AddFile(images() + kSep + name, BytesOf(name));
    pictures_ = names;
  }
  void Tell(const Desk& desk) {
    layout::MonitorLayout layout;
    layout.mode = desk.mode;
    for (std::size_t i = 0; i < desk.monitors.size(); ++i) {
      layout.monitors.push_back({"M" + std::to_string(i + 1), desk.monitors[i]});
    }
    if (desk.mode == Mode::kComposed) layout.width = 220, layout.height = 80;
    desktop_.SetMonitors(layout);
    desktop_.SetScreen(desk.screen);
    desk_ = desk;
  }
  // The picture of the bitmap at path whose colour shows at x, y; "<invalid>" for an empty
  // bitmap (an invalid picture), "?" for none of the pictures.
  std::string PictureAt(const std::string& path, int x, int y) const {
    const std::string bytes = memory_.File(path).value_or("");
    if (bytes.empty()) return "<invalid>";
    const bmp::testing::BmpParts bmp = bmp::testing::ParseBmp(bytes);
    const std::size_t stride = (static_cast<std::size_t>(bmp.width) * 3 + 3) / 4 * 4;
    const std::size_t row = static_cast<std::size_t>(bmp.height > 0 ? bmp.height - 1 - y : y);
    const std::uint8_t* p = bmp.pixels.data() + row * stride + static_cast<std::size_t>(x) * 3;
    for (const std::string& name : pictures_) {
      const std::uint32_t c = ColourOf(name);
      const auto near = [](int a, int b) { return a - b <= 12 && b - a <= 12; };
      if (near(p[2], c >> 16 & 0xff) && near(p[1], c >> 8 & 0xff) && near(p[0], c & 0xff)) {
        return name;
      }
    }
    return "?";
  }
  // Runs the program with these keys (after the section's line) at the clock; the names of the
  // pictures it shows, one for each monitor of the desk with PerMonitor, else the one.
  Names Run(const std::string& keys, TimeOfDay t) {
    for (const std::string& b : app::MonitorBitmaps(save_file(), 4)) memory_.RemoveFile(b);
    memory_.AddFile(memory_.folder() + "Solvane.ini", "[Images]\n" + keys);
    memory_.SetTime(t);
    platform::Platform m = memory_.platform();
    platform::Platform p{m.program, m.profiles, m.images,       files_,    m.desktop,
                         m.clock,   m.display,  m.error_report, m.process, m.text};
    app::RunOnce(p, desktop_, 24);
    const bool each_their_own =
        keys.find("PerMonitor=1") != std::string::npos && desk_.monitors.size() >= 2;
    if (!each_their_own) return {PictureAt(save_file(), 0, 0)};
    Names shown;
    const Names bitmaps = app::MonitorBitmaps(save_file(), desk_.monitors.size());
    for (std::size_t i = 0; i < desk_.monitors.size(); ++i) {
      const Rect& r = desk_.monitors[i];
      shown.push_back(desk_.mode == Mode::kEach
                          ? PictureAt(bitmaps[i], 0, 0)
                          : PictureAt(save_file(), r.x + r.width / 2, r.y + r.height / 2));
    }
    return shown;
  }

  MemoryPlatform memory_;
  CountingFiles files_{memory_.platform().files, memory_.folder() + "images" + kSep};
  desktops::memory::MemoryDesktop desktop_{memory_};
  Names pictures_;
  Desk desk_;
};

const TimeOfDay kClocks[] = {
    {0, 0, 0, 0}, {6, 1, 2, 345}, {12, 34, 56, 789}, {18, 0, 0, 1}, {23, 59, 59, 999}};

// Each row: the keys, the pictures, the desktop, and for each picture drawn the names it may
// be; a row without any draws exactly as without the keys.
TEST_F(MatchTest, TheNamesDrawn) {
  const std::set<std::string> kP = {"p1.bmp", "p2.bmp"}, kL = SetOf(Landscapes()),
                              kG = {"g1.bmp", "g2.bmp"};
  const Names twelve_landscapes =
      With(Landscapes(), {"m1.bmp", "m2.bmp", "m3.bmp", "m4.bmp", "m5.bmp", "m6.bmp"});
  Names many;
  for (int i = 0; i < 200; ++i) many.push_back("n" + std::to_string(i) + ".bmp");
  const struct Row {
    const char* name;
    std::string keys;
    Names pictures;
    Desk desk;
    std::vector<std::set<std::string>> drawn;  // empty: as without the keys
    bool distinct = false;                     // the pictures all differ
    bool first_stands = false;                 // the first is the first without the keys
  } rows[] = {
      {"a portrait monitor beside a landscape one",
       "PerMonitor=1\nMatchShape=1\n",
       With(Landscapes(), {"p1.bmp", "p2.bmp"}),
       Each({kPortrait, kLandscape}),
       {kP, kL}},
      {"the same composed into one picture",
       "PerMonitor=1\nMatchShape=1\n",
       With(Landscapes(), {"p1.bmp", "p2.bmp"}),
       {Mode::kComposed, {kPortrait, kLandscape}, std::nullopt},
       {kP, kL}},
      {"the other way round",
       "PerMonitor=1\nMatchShape=1\n",
       With(Landscapes(), {"p1.bmp", "p2.bmp"}),
       Each({kLandscape, kPortrait2}),
       {kL, kP}},
      {"without PerMonitor the screen counts as one monitor",
       "MatchShape=1\n",
       With(Landscapes(), {"p1.bmp", "p2.bmp"}),
       Screen(kPortrait),
       {kP}},
      {"a landscape screen",
       "MatchShape=1\n",
       {"p1.bmp", "p2.bmp", "l1.bmp"},
       Screen(kLandscape),
       {{"l1.bmp"}}},
      {"PerMonitor with one monitor: the screen",
       "PerMonitor=1\nMatchShape=1\n",
       With(Landscapes(), {"p1.bmp"}),
       Screen(kPortrait),
       {{"p1.bmp"}}},
      {"a square picture is a landscape one",
       "MatchShape=1\n",
       {"p1.bmp", "p2.bmp", "sq.bmp"},
       Screen(kLandscape),
       {{"sq.bmp"}}},
      {"and no portrait one",
       "MatchShape=1\n",
       {"sq.bmp", "l1.bmp", "p1.bmp"},
       Screen(kPortrait),
       {{"p1.bmp"}}},
      {"two portrait monitors, two portrait pictures",
       "PerMonitor=1\nMatchShape=1\n",
       With(twelve_landscapes, {"p1.bmp", "p2.bmp"}),
       Each({kPortrait, kPortrait2}),
       {kP, kP},
       true},
      {"two portrait monitors, one portrait picture: the second takes its first draw",
       "PerMonitor=1\nMatchShape=1\n",
       {"l1.bmp", "l2.bmp", "l3.bmp", "l4.bmp", "p1.bmp"},
       Each({kPortrait, kPortrait2}),
       {{"p1.bmp"}, {"l1.bmp", "l2.bmp", "l3.bmp", "l4.bmp"}}},
      {"MinSize=100: none smaller than its monitor",
       "PerMonitor=1\nMinSize=100\n",
       {"s1.bmp", "s2.bmp", "g1.bmp", "s3.bmp", "g2.bmp"},
       Each({kPortrait, kLandscape}),
       {kG, kG},
       true},
      {"MinSize=50 at its edge",
       "MinSize=50\n",
       {"under.bmp", "narrow.bmp", "half.bmp"},
       Screen(kLandscape),
       {{"half.bmp"}}},
      {"MinSize above 100",
       "MinSize=120\n",
       {"l1.bmp", "g1.bmp", "tall.bmp"},
       Screen(kLandscape),
       {{"g1.bmp"}}},
      {"both keys",
       "MatchShape=1\nMinSize=100\n",
       {"g1.bmp", "p1.bmp", "tall.bmp", "l1.bmp"},
       Screen(kPortrait),
       {{"tall.bmp"}}},
      {"none suits: the first draw stands", "MatchShape=1\n", Landscapes(), Screen(kPortrait), {}},
      {"a header that cannot be read suits none",
       "MatchShape=1\n",
       {"gif.bmp", "text.bmp", "l1.bmp", "p1.bmp"},
       Screen(kPortrait),
       {{"p1.bmp"}}},
      {"nor does it stand for a portrait one",
       "MatchShape=1\n",
       {"gif.bmp", "text.bmp", "l1.bmp", "l2.bmp"},
       Screen(kPortrait),
       {}},
      {"Upright turns the picture it shows turned",
       "MatchShape=1\nUpright=1\n",
       {"l1.bmp", "turned.jpg", "l2.bmp"},
       Screen(kPortrait),
       {{"turned.jpg"}}},
      {"without Upright it is as stored",
       "MatchShape=1\n",
       {"l1.bmp", "turned.jpg", "l2.bmp"},
       Screen(kPortrait),
       {}},
      {"a desktop that cannot say changes nothing",
       "MatchShape=1\nMinSize=100\n",
       With(Landscapes(), {"p1.bmp"}),
       Desk{},
       {}},
      {"MinSize refused changes nothing",
       "MinSize=0\n",
       {"s1.bmp", "g1.bmp", "s2.bmp"},
       Screen(kLandscape),
       {}},
      {"200 that do not suit", "MatchShape=1\n", many, Screen(kPortrait), {}},
      // The second monitor's draws go on where the first one's stopped.
      {"200 that do not suit, twice",
       "PerMonitor=1\nMatchShape=1\nNoRepeat=1\n",
       many,
       Each({kPortrait, kPortrait2}),
       {SetOf(many), SetOf(many)},
       true,
       true},
  };
  for (const Row& row : rows) {
    Pictures(row.pictures);
    Tell(row.desk);
    for (TimeOfDay t : kClocks) {
      SCOPED_TRACE(::testing::Message() << row.name << " at " << t.hour << ":" << t.minute);
      memory_.RemoveFile(memory_.folder() + "Solvane.shown");
      const Names keyless = Run(Keyless(row.keys), t);
      memory_.RemoveFile(memory_.folder() + "Solvane.shown");
      files_.opened = 0;
      const Names drawn = Run(row.keys, t);
      ASSERT_EQ(drawn.size(), keyless.size());
      // At most the bound's header reads for each picture, and its reading to be shown.
      EXPECT_LE(files_.opened,
                static_cast<int>((imagepick::kMaxDrawsPerPicture + 1) * drawn.size()));
      if (row.drawn.empty()) {
        EXPECT_EQ(drawn, keyless);
        continue;
      }
      ASSERT_EQ(drawn.size(), row.drawn.size());
      for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_TRUE(row.drawn[i].contains(drawn[i])) << i << ": " << drawn[i];
      }
      // Where today's first draw suits, it is the one.
      if (row.first_stands || row.drawn[0].contains(keyless[0])) {
        EXPECT_EQ(drawn[0], keyless[0]);
      }
      if (row.distinct) {
        EXPECT_EQ(SetOf(drawn).size(), drawn.size());
      }
    }
  }
}

// NoRepeat counts only the pictures shown: the ones passed over stay unshown in the round.
TEST_F(MatchTest, NoRepeatCountsOnlyThePicturesShown) {
  Pictures(With(Landscapes(), {"p1.bmp", "p2.bmp"}));
  Tell(Screen(kPortrait));
  const std::string keys = "MatchShape=1\nNoRepeat=1\n";
  const std::string shown_file = memory_.folder() + "Solvane.shown";
  for (TimeOfDay t : kClocks) {
    SCOPED_TRACE(t.hour);
    memory_.RemoveFile(shown_file);
    const Names first = Run(keys, t);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0] == "p1.bmp" || first[0] == "p2.bmp") << first[0];
    EXPECT_EQ(imagepick::ParseShown(memory_.File(shown_file).value_or("")), first);
    const Names second = Run(keys, t);
    EXPECT_EQ(imagepick::ParseShown(memory_.File(shown_file).value_or("")),
              (Names{first[0], second[0]}));
    EXPECT_NE(second[0], first[0]);
    EXPECT_TRUE(second[0] == "p1.bmp" || second[0] == "p2.bmp") << second[0];
  }
}

// The desktop is asked for its screen only where the keys need it: without PerMonitor, or where
// PerMonitor gives one picture; and only where there are pictures to draw.
TEST_F(MatchTest, TheScreenIsAskedForOnlyWhereItIsNeeded) {
  Pictures({"l1.bmp", "p1.bmp"});
  const struct {
    const char* keys;
    Desk desk;
    Names log;
  } cases[] = {
      {"", Screen(kPortrait), {}},
      {"PerMonitor=1\n", Screen(kPortrait), {"monitors"}},
      {"MatchShape=1\n", Screen(kPortrait), {"screen"}},
      {"MinSize=10\n", Desk{}, {"screen"}},
      {"PerMonitor=1\nMatchShape=1\n", Screen(kPortrait), {"monitors", "screen"}},
      {"PerMonitor=1\nMatchShape=1\n", Each({kPortrait, kLandscape}), {"monitors"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Tell(c.desk);
    const std::size_t before = memory_.desktop_log().size();
    Run(c.keys, kClocks[0]);
    Names asked;
    for (std::size_t i = before; i < memory_.desktop_log().size(); ++i) {
      const std::string& entry = memory_.desktop_log()[i];
      if (entry == "monitors" || entry == "screen") asked.push_back(entry);
    }
    EXPECT_EQ(asked, c.log);
  }
}

// A MinSize that is no percentage is told once, and the run goes on as without it.
TEST_F(MatchTest, ARefusedMinSizeIsToldAndLeftOut) {
  Pictures({"l1.bmp"});
  memory_.AddFile(memory_.folder() + "Solvane.ini", "[Images]\nMinSize=100%\n");
  app::RunOnce(memory_.platform(), desktop_, 24);
  EXPECT_EQ(memory_.notices(),
            Names{"MinSize: \"100%\" is not a percentage from 1 to 1000; left out"});
  EXPECT_TRUE(memory_.HasFile(memory_.folder() + "Solvane Wallpaper.bmp"));
  EXPECT_EQ(std::count(memory_.desktop_log().begin(), memory_.desktop_log().end(), "screen"), 0);
}

TEST(Suits, ShapeAndSizeAgainstTheMonitor) {
  const app::MatchRules shape{true, 0, false}, size{false, 100, false}, both{true, 50, false};
  const struct {
    std::uint32_t width, height;
    Rect monitor;
    app::MatchRules rules;
    bool suits;
  } cases[] = {
      {30, 40, kPortrait, shape, true},   {40, 30, kPortrait, shape, false},
      {40, 30, kLandscape, shape, true},  {30, 30, kLandscape, shape, true},
      {30, 30, kPortrait, shape, false},  {30, 40, {0, 0, 50, 50}, shape, false},
      {100, 75, kLandscape, size, true},  {99, 75, kLandscape, size, false},
      {100, 74, kLandscape, size, false}, {4000, 3000, kLandscape, size, true},
      {50, 38, kLandscape, both, true},   {38, 50, kLandscape, both, false},
      {1, 1, {0, 0, 0, 0}, both, true},   {0xFFFFFFFFu, 1, kPortrait, size, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::Suits(c.width, c.height, c.monitor, c.rules), c.suits)
        << c.width << "x" << c.height << " on " << c.monitor.width << "x" << c.monitor.height;
  }
}

}  // namespace
