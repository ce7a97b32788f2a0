// COSMIC: cosmic-bg is not packaged here, so its background files are what is checked, read
// back by the field names and types of cosmic-bg's own entry; sway's headless outputs stand in
// for the compositor's outputs (their names and sizes). sway will not run as root: as root it
// runs as "nobody".
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/desktops/session.h"

namespace desktops {
namespace {

namespace fs = std::filesystem;

constexpr char kFolder[] = ".config/cosmic/com.system76.CosmicBackground/v1";

// The fields of an entry as cosmic-config writes one, a field a line: "(\n    name: value,\n
// ...)\n"; nullopt for any other text.
std::optional<std::map<std::string, std::string>> EntryFields(const std::string& text) {
  static const std::regex line(R"(    ([a-z_]+): (.+),)");
  if (text.rfind("(\n", 0) != 0 || text.size() < 4 || text.substr(text.size() - 2) != ")\n") {
    return std::nullopt;
  }
  std::map<std::string, std::string> fields;
  std::size_t at = 2;
  while (at < text.size() - 2) {
    const std::size_t end = text.find('\n', at);
    std::smatch m;
    const std::string one = text.substr(at, end - at);
    if (!std::regex_match(one, m, line) || fields.count(m[1]) != 0) return std::nullopt;
    fields[m[1]] = m[2];
    at = end + 1;
  }
  return fields;
}

// An entry's fields with the values cosmic-bg's types take: output a string, source a Path,
// filter_by_theme a bool, rotation_frequency a number, the three methods their enums.
::testing::AssertionResult WellTyped(const std::map<std::string, std::string>& f) {
  static const std::map<std::string, std::regex> types = {
      {"output", std::regex(R"("[^"\\]*")")},
      {"source", std::regex(R"(Path\("([^"\\]|\\.)*"\))")},
      {"filter_by_theme", std::regex("true|false")},
      {"rotation_frequency", std::regex("[0-9]+")},
      {"filter_method", std::regex("Nearest|Linear|Lanczos")},
      {"scaling_mode", std::regex(R"(Zoom|Stretch|Fit\(\([0-9.]+, [0-9.]+, [0-9.]+\)\))")},
      {"sampling_method", std::regex("Alphanumeric|Random")}};
  for (const auto& [name, type] : types) {
    const auto it = f.find(name);
    if (it == f.end()) return ::testing::AssertionFailure() << "no " << name;
    if (!std::regex_match(it->second, type)) {
      return ::testing::AssertionFailure() << name << ": " << it->second;
    }
  }
  if (f.size() != types.size()) return ::testing::AssertionFailure() << "a field of its own";
  return ::testing::AssertionSuccess();
}

// A COSMIC session of its own, its outputs sway's headless ones.
class CosmicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OnPath("sway")) << "sway is not installed (scripts/test-desktops installs it)";
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    umask(022);
  }
  void TearDown() override {
    session_.reset();
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  // sway with outputs of these sizes, side by side.
  void Start(const std::vector<Size>& sizes) {
    session_.emplace(1024, 768, /*with_x=*/false);
    Session& s = *session_;
    std::string config;
    int x = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      config += "output HEADLESS-" + std::to_string(i + 1) + " resolution " +
                std::to_string(sizes[i].width) + "x" + std::to_string(sizes[i].height) +
                " position " + std::to_string(x) + " 0\n";
      x += sizes[i].width;
    }
    e2e::WriteFile(s.box().dir() / "sway.config", config + "xwayland disable\n");
    std::vector<std::string> argv = {"sway", "-c", (s.box().dir() / "sway.config").string()};
    ASSERT_NO_FATAL_FAILURE(s.AsNobodyWhenRoot(argv));
    s.Start("sway", argv,
            {{"WLR_BACKENDS", "headless"},
             {"WLR_HEADLESS_OUTPUTS", std::to_string(sizes.size())},
             {"WLR_LIBINPUT_NO_DEVICES", "1"},
             {"WLR_RENDERER", "pixman"},
             {"SWAYSOCK", (s.runtime_dir() / "sway-ipc.sock").string()}});
    std::string wayland;
    ASSERT_TRUE(WaitUntil([&] {
      wayland = s.WaylandDisplay();
      return !wayland.empty() && fs::exists(s.runtime_dir() / "sway-ipc.sock");
    })) << s.Logs();
    s.Set("WAYLAND_DISPLAY", wayland);
    s.Set("XDG_CURRENT_DESKTOP", "COSMIC");
    ASSERT_TRUE(WaitUntil([&] { return s.MonitorsSeen() != "none\n" || sizes.size() < 2; }))
        << s.Logs();
  }

  // Writes a file of the folder, as COSMIC would have left it.
  void Leave(const std::string& name, const std::string& text) {
    fs::create_directories(session_->home() / kFolder);
    e2e::WriteFile(session_->home() / kFolder / name, text);
  }
  std::string File(const std::string& name) {
    return e2e::ReadFile(session_->home() / kFolder / name);
  }
  std::map<std::string, std::string> Entry(const std::string& name) {
    const std::optional<std::map<std::string, std::string>> f = EntryFields(File(name));
    EXPECT_TRUE(f) << name << ":\n" << File(name);
    if (f) {
      EXPECT_TRUE(WellTyped(*f)) << name << ":\n" << File(name);
    }
    return f.value_or(std::map<std::string, std::string>());
  }

  std::optional<Session> session_;
};

std::string PathOf(const std::string& file) { return "Path(\"" + file + "\")"; }

// The laid-out copy of a bitmap for an output (or "all"), beside it.
std::string CopyOf(const std::string& bitmap, const std::string& tag) {
  const fs::path p(bitmap);
  return (p.parent_path() / ("." + p.filename().string() + "." + tag + ".bmp")).string();
}

// Every Style, one picture for both outputs of one size: "all" shows SaveFile scaled as
// COSMIC scales it, or, centred and tiled, a copy laid out at the outputs' size as Zoom; the
// same with Apply=0; same-on-all true.
TEST_F(CosmicTest, EachStyleGivesAllItsPicture) {
  ASSERT_NO_FATAL_FAILURE(Start({{800, 600}, {800, 600}}));
  Session& s = *session_;
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, kRed));
  const std::string save = s.save_file();
  const struct {
    const char* style;
    std::string source;
    const char* scaling;
  } cases[] = {
      {"fill", PathOf(save), "Zoom"},
      {"fit", PathOf(save), "Fit((0.0, 0.0, 0.0))"},
      {"stretch", PathOf(save), "Stretch"},
      {"span", PathOf(save), "Zoom"},
      {"center", PathOf(CopyOf(save, "all")), "Zoom"},
      {"tile", PathOf(CopyOf(save, "all")), "Zoom"},
  };
  for (const auto& c : cases) {
    for (const bool apply : {true, false}) {
      SCOPED_TRACE(std::string(c.style) + (apply ? " Apply=1" : " Apply=0"));
      fs::remove_all(s.home() / ".config/cosmic");
      ASSERT_TRUE(Quiet(s.RunSolvaneStyled(c.style, apply)));
      std::map<std::string, std::string> all = Entry("all");
      EXPECT_EQ(all["output"], "\"all\"");
      EXPECT_EQ(all["source"], c.source);
      EXPECT_EQ(all["scaling_mode"], c.scaling);
      EXPECT_EQ(File("same-on-all"), "true\n");
    }
  }
  // The copy: the outputs' size, the picture in the middle of it, or tiled from its corner.
  EXPECT_EQ(BmpSize(CopyOf(save, "all")), "800x600");
  EXPECT_EQ(BmpColour(CopyOf(save, "all")), kRed);
}

// The fields of an existing entry stay as the file had them, its comment too; only output,
// source and scaling_mode change.
TEST_F(CosmicTest, OtherFieldsOfAnEntryAreKept) {
  ASSERT_NO_FATAL_FAILURE(Start({{800, 600}}));
  Session& s = *session_;
  const std::string before =
      "// the user's own\n(\n    output: \"all\",\n    source: Path(\"/usr/share/a.jpg\"),\n"
      "    filter_by_theme: true,\n    rotation_frequency: 3600,\n    filter_method: Nearest,\n"
      "    scaling_mode: Stretch,\n    sampling_method: Random,\n)\n";
  Leave("all", before);
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, kRed));
  ASSERT_TRUE(Quiet(s.RunSolvaneStyled("fit")));
  std::string expected = before;
  expected.replace(expected.find("/usr/share/a.jpg"), 16, s.save_file());
  expected.replace(expected.find("Stretch"), 7, "Fit((0.0, 0.0, 0.0))");
  EXPECT_EQ(File("all"), expected);
}

// With PerMonitor, each output (sway's names) gets an entry of its own with its bitmap, named
// in backgrounds, and same-on-all turns false; centred, each bitmap is laid out at its own
// output's size. A run without the key gives "all" again, same-on-all true.
TEST_F(CosmicTest, PerMonitorGivesEachOutputItsEntry) {
  ASSERT_NO_FATAL_FAILURE(Start({{800, 600}, {640, 480}}));
  Session& s = *session_;
  EXPECT_EQ(s.MonitorsSeen(), "each\nHEADLESS-1 800x600+0+0\nHEADLESS-2 640x480+800+0\n");
  EXPECT_EQ(s.ScreenSeen(), "screen 1440x600+0+0\n");
  RedAndGreenPictures(s);
  Leave("backgrounds", "[\"DP-9\"]\n");
  for (const char* style : {"fill", "center"}) {
    SCOPED_TRACE(style);
    ASSERT_TRUE(Quiet(s.RunSolvaneWith("Style=" + std::string(style) + "\nPerMonitor=1\n")));
    const bool centred = std::string(style) == "center";
    for (int n = 1; n <= 2; ++n) {
      const std::string output = "HEADLESS-" + std::to_string(n);
      std::map<std::string, std::string> entry = Entry("output." + output);
      EXPECT_EQ(entry["output"], "\"" + output + "\"");
      EXPECT_EQ(entry["source"], PathOf(centred ? CopyOf(s.Bitmap(n), output) : s.Bitmap(n)));
      EXPECT_EQ(entry["scaling_mode"], "Zoom");
    }
    EXPECT_EQ(File("backgrounds"), "[\n    \"DP-9\",\n    \"HEADLESS-1\",\n    \"HEADLESS-2\",\n]\n");
    EXPECT_EQ(File("same-on-all"), "false\n");
  }
  EXPECT_EQ(BmpSize(CopyOf(s.Bitmap(1), "HEADLESS-1")), "800x600");
  EXPECT_EQ(BmpSize(CopyOf(s.Bitmap(2), "HEADLESS-2")), "640x480");

  ASSERT_TRUE(Quiet(s.RunSolvaneStyled("fill")));
  EXPECT_EQ(Entry("all")["source"], PathOf(s.save_file()));
  EXPECT_EQ(File("same-on-all"), "true\n");
}

}  // namespace
}  // namespace desktops
