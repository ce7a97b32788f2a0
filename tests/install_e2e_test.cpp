// scripts/install and scripts/uninstall for a user of a test's own (private HOME and XDG
// folders): the program folder, the autostart entry the desktops start at login, what a
// re-install and an uninstall keep, and cmake --install.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bmp/testing/bmp_builder.h"
#include "layout/layout.h"
#include "tests/e2e.h"

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using e2e::IniText;
using e2e::ReadFile;
using e2e::WriteFile;

// The values of the "[Desktop Entry]" group, with the escapes of string values undone.
std::map<std::string, std::string> EntryValues(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  std::string line;
  bool in_group = false;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      in_group = line == "[Desktop Entry]";
      continue;
    }
    const auto eq = line.find('=');
    if (!in_group || eq == std::string::npos) continue;
    std::string value;
    for (std::size_t i = eq + 1; i < line.size(); ++i) {
      if (line[i] != '\\' || i + 1 == line.size()) {
        value += line[i];
        continue;
      }
      const char c = line[++i];
      value += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    values[line.substr(0, eq)] = value;
  }
  return values;
}

// The arguments of an Exec value as the Desktop Entry rules read them: arguments split at
// spaces; an argument with a reserved character must be in double quotes, inside which a
// backslash escapes ", `, $ and \; "%%" is a literal %. Nothing for a value those rules reject.
std::optional<std::vector<std::string>> ExecArgs(const std::string& exec) {
  const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < exec.size()) {
    if (exec[i] == ' ') {
      ++i;
      continue;
    }
    std::string arg;
    if (exec[i] == '"') {
      for (++i;; ++i) {
        if (i == exec.size()) return std::nullopt;  // no closing quote
        if (exec[i] == '"') break;
        if (exec[i] == '\\') {
          if (i + 1 == exec.size() ||
              std::string("\"`$\\").find(exec[i + 1]) == std::string::npos) {
            return std::nullopt;
          }
          ++i;
        } else if (exec[i] == '`' || exec[i] == '$') {
          return std::nullopt;  // must be escaped inside quotes
        }
        arg += exec[i];
      }
      ++i;
      if (i < exec.size() && exec[i] != ' ') return std::nullopt;
    } else {
      for (; i < exec.size() && exec[i] != ' '; ++i) {
        if (reserved.find(exec[i]) != std::string::npos) return std::nullopt;
        arg += exec[i];
      }
    }
    std::string literal;
    for (std::size_t k = 0; k < arg.size(); ++k) {
      if (arg[k] == '%') {
        if (k + 1 == arg.size() || arg[k + 1] != '%') return std::nullopt;  // a field code
        ++k;
      }
      literal += arg[k];
    }
    args.push_back(literal);
  }
  return args;
}

TEST(ExecArgsTest, ReadsTheQuotingRules) {
  EXPECT_EQ(ExecArgs("/a/b"), (std::vector<std::string>{"/a/b"}));
  EXPECT_EQ(ExecArgs(R"("/a b/\"q\" \$x \`y\` \\z" 1%%)"),
            (std::vector<std::string>{R"(/a b/"q" $x `y` \z)", "1%"}));
  EXPECT_EQ(ExecArgs("/a b"), (std::vector<std::string>{"/a", "b"}));
  EXPECT_EQ(ExecArgs("/a$b"), std::nullopt);
  EXPECT_EQ(ExecArgs(R"("/a$b")"), std::nullopt);
  EXPECT_EQ(ExecArgs(R"("/a\b")"), std::nullopt);
  EXPECT_EQ(ExecArgs("/a %f"), std::nullopt);
  EXPECT_EQ(ExecArgs(R"("/a)"), std::nullopt);
}

bool IsEmptyFolder(const fs::path& path) {
  return fs::is_directory(path) && fs::directory_iterator(path) == fs::directory_iterator();
}

class InstallTest : public ::testing::Test {
 protected:
  InstallTest() { fs::create_directory(home()); }

  fs::path home() const { return dir_ / "home"; }
  // The autostart entry for the user's XDG_CONFIG_HOME, when the test sets one.
  fs::path Entry() const {
    auto config = env.find("XDG_CONFIG_HOME");
    return (config == env.end() ? home() / ".config" : fs::path(config->second)) / "autostart" /
           "solvane.desktop";
  }
  std::string EntryText() const { return ReadFile(Entry()); }
  // The applications menu's entry, in XDG_DATA_HOME when the test sets one.
  fs::path MenuEntry() const {
    auto data = env.find("XDG_DATA_HOME");
    return (data == env.end() ? home() / ".local/share" : fs::path(data->second)) / "applications" /
           "solvane-now.desktop";
  }

  // Runs argv for this user: nothing of the session the test runs in reaches it.
  e2e::Result Run(const std::vector<std::string>& argv) const {
    std::map<std::string, std::string> set = env;
    set["HOME"] = home().string();
    return e2e::Spawn(argv, e2e::SessionFreeEnvironment(set, {"XDG_DATA_HOME", "SOLVANE_PREFIX"}),
                      dir_.path(), dir_.path());
  }
  e2e::Result Script(const std::string& name, std::vector<std::string> args) const {
    args.insert(args.begin(), {"bash", std::string(SOLVANE_SOURCE_DIR) + "/scripts/" + name});
    return Run(args);
  }
  // Installs the program of this build (never building anything).
  e2e::Result Install(const fs::path& prefix) const {
    return Script("install", {"--prefix", prefix.string(), "--exe", SOLVANE_EXE});
  }
  e2e::Result Uninstall(const fs::path& prefix, bool all = false) const {
    std::vector<std::string> args{"--prefix", prefix.string()};
    if (all) args.push_back("--all");
    return Script("uninstall", args);
  }

  // The settings file the first run writes in prefix.
  static std::string DefaultIni(const fs::path& prefix) {
    return IniText((prefix / "Solvane Wallpaper.bmp").string(), (prefix / "images").string(), "0",
                   "0");
  }

  // Checks the autostart entry: it starts prefix/solvane, and nothing else.
  void ExpectEntryStarts(const fs::path& prefix) const {
    const std::string text = EntryText();
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
    auto values = EntryValues(text);
    EXPECT_EQ(values["Type"], "Application");
    EXPECT_EQ(values["Name"], "Solvane");
    EXPECT_FALSE(values["Comment"].empty());
    EXPECT_EQ(values["Hidden"], "false");
    EXPECT_EQ(values["X-GNOME-Autostart-enabled"], "true");
    EXPECT_EQ(values.count("NoDisplay"), 0u) << "the desktops' autostart settings would hide it";
    EXPECT_EQ(values["TryExec"], (prefix / "solvane").string());
    EXPECT_EQ(ExecArgs(values["Exec"]), (std::vector<std::string>{(prefix / "solvane").string()}))
        << "Exec=" << values["Exec"];
    if (e2e::OnPath("desktop-file-validate")) {
      e2e::Result valid = Run({"desktop-file-validate", Entry().string()});
      EXPECT_EQ(valid.exit_code, 0) << valid.out << valid.err;
    }
    ExpectMenuEntryStarts(prefix);
  }

  // Checks the menu's entry "New wallpaper": shown in the menu, it starts prefix/solvane.
  void ExpectMenuEntryStarts(const fs::path& prefix) const {
    const std::string text = ReadFile(MenuEntry());
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
    auto values = EntryValues(text);
    EXPECT_EQ(values["Type"], "Application");
    EXPECT_EQ(values["Name"], "New wallpaper");
    EXPECT_EQ(values["NoDisplay"], "false");
    EXPECT_EQ(values["Terminal"], "false");
    EXPECT_EQ(values["TryExec"], (prefix / "solvane").string());
    EXPECT_EQ(ExecArgs(values["Exec"]), (std::vector<std::string>{(prefix / "solvane").string()}))
        << "Exec=" << values["Exec"];
    if (e2e::OnPath("desktop-file-validate")) {
      e2e::Result valid = Run({"desktop-file-validate", MenuEntry().string()});
      EXPECT_EQ(valid.exit_code, 0) << valid.out << valid.err;
      EXPECT_EQ(valid.out + valid.err, "");
    }
  }

  std::map<std::string, std::string> env;  // XDG folders and the like, for every run
  pt::TempDir dir_{"solvane-install"};
};

// The desktop module, installed beside the program.
constexpr const char* kModule = "libsolvane-desktops.so";

// A folder name with the characters the Exec rules quote and escape.
constexpr const char* kOddName = R"(My Apps "q" $x `y` \z 'w' & ; #)";

TEST_F(InstallTest, PutsTheProgramIntoItsFolderAndStartsItAtLogin) {
  env["XDG_CONFIG_HOME"] = (dir_ / "config").string();
  const fs::path prefix = dir_ / kOddName / "solvane";
  e2e::Result r = Install(prefix);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");

  EXPECT_EQ(ReadFile(prefix / "solvane"), ReadFile(SOLVANE_EXE));
  EXPECT_NE(fs::status(prefix / "solvane").permissions() & fs::perms::owner_exec, fs::perms::none);
  // The desktop module beside it, which nobody else may write (the program would refuse it).
  EXPECT_EQ(ReadFile(prefix / kModule), ReadFile(SOLVANE_MODULE));
  EXPECT_EQ(fs::status(prefix / kModule).permissions() &
                (fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
  EXPECT_TRUE(IsEmptyFolder(prefix / "images"));
  EXPECT_EQ(ReadFile(prefix / "Solvane.ini"), DefaultIni(prefix)) << "written by a first run";
  EXPECT_FALSE(fs::exists(dir_ / "config/solvane")) << "a run without a picture records nothing";
  ExpectEntryStarts(prefix);

  // Where everything went and what to do next.
  EXPECT_NE(r.out.find((prefix / "images").string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find((prefix / "Solvane.ini").string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Entry().string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Apply=1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("exec '"), std::string::npos) << "the sway and i3 line:\n" << r.out;
  EXPECT_NE(r.out.find(".xinitrc"), std::string::npos) << r.out;
}

// The program loads its desktop module only from a folder that nobody else may write: a new
// folder made under a umask that lets the group write (002, with user private groups) is closed
// to the group all the same; an existing one that others may write is left as it is, with a
// warning.
TEST_F(InstallTest, TheProgramFolderIsClosedToOthersWhateverTheUmask) {
  const auto writable_by_others = [](const fs::path& folder) {
    return (fs::status(folder).permissions() & (fs::perms::group_write | fs::perms::others_write)) !=
           fs::perms::none;
  };
  const fs::path prefix = dir_ / "apps" / "solvane";
  e2e::Result r = Run({"sh", "-c", "umask 002 && exec bash \"$0\" --prefix \"$1\" --exe \"$2\"",
                       std::string(SOLVANE_SOURCE_DIR) + "/scripts/install", prefix.string(),
                       SOLVANE_EXE});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(writable_by_others(prefix));
  EXPECT_TRUE(writable_by_others(dir_ / "apps")) << "only the program's own folder is changed";

  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::group_write, fs::perm_options::add);
  r = Install(shared);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("warning: others than you may write " + shared.string()), std::string::npos)
      << r.err;
  EXPECT_TRUE(writable_by_others(shared));
}

// GLib reads the entries as GNOME, Cinnamon, MATE and XFCE do, the autostart one at login and
// the menu's when it is chosen: each starts the program.
TEST_F(InstallTest, GLibStartsTheEntry) {
  ASSERT_TRUE(e2e::OnPath("gio")) << "no gio (libglib2.0-bin: scripts/deps installs it)";
  const fs::path prefix = dir_ / kOddName / "solvane";
  ASSERT_EQ(Install(prefix).exit_code, 0);
  for (const fs::path& entry : {Entry(), MenuEntry()}) {
    SCOPED_TRACE(entry);
    fs::remove(prefix / "Solvane.ini");
    e2e::Result r = Run({"gio", "launch", entry.string()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // gio does not wait for the program: its settings file shows it ran.
    e2e::WaitUntil([&] { return fs::exists(prefix / "Solvane.ini"); }, std::chrono::seconds(10),
                   std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the write is atomic anyway
    EXPECT_EQ(ReadFile(prefix / "Solvane.ini"), DefaultIni(prefix));
  }
}

TEST_F(InstallTest, DefaultFolderIsInXdgDataHome) {
  env["XDG_DATA_HOME"] = (dir_ / "data dir").string();
  env["XDG_CONFIG_HOME"] = (dir_ / "config dir").string();
  e2e::Result r = Script("install", {"--exe", SOLVANE_EXE});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const fs::path prefix = dir_ / "data dir/solvane";
  EXPECT_EQ(ReadFile(prefix / "solvane"), ReadFile(SOLVANE_EXE));
  EXPECT_TRUE(fs::is_directory(prefix / "images"));
  ExpectEntryStarts(prefix);

  r = Script("uninstall", {});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(prefix / "solvane"));
  EXPECT_FALSE(fs::exists(Entry()));
}

TEST_F(InstallTest, DefaultFolderIsInHomeWithoutXdgFolders) {
  e2e::Result r = Script("install", {"--exe", SOLVANE_EXE});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const fs::path prefix = home() / ".local/share/solvane";
  EXPECT_EQ(ReadFile(prefix / "solvane"), ReadFile(SOLVANE_EXE));
  EXPECT_EQ(Entry(), home() / ".config/autostart/solvane.desktop");
  ExpectEntryStarts(prefix);
  // A path without reserved characters is written as it is.
  EXPECT_NE(EntryText().find("\nExec=" + (prefix / "solvane").string() + "\n"), std::string::npos)
      << EntryText();
  EXPECT_NE(r.out.find("~/.local/share/solvane/images/"), std::string::npos) << r.out;
  // sway and i3 need the path itself, not a ~.
  EXPECT_NE(r.out.find("exec " + (prefix / "solvane").string() + "\n"), std::string::npos) << r.out;
}

TEST_F(InstallTest, SolvanePrefixNamesTheDefaultFolder) {
  env["SOLVANE_PREFIX"] = (dir_ / "elsewhere").string();
  ASSERT_EQ(Script("install", {"--exe", SOLVANE_EXE}).exit_code, 0);
  EXPECT_TRUE(fs::exists(dir_ / "elsewhere/solvane"));
  ExpectEntryStarts(dir_ / "elsewhere");
}

TEST_F(InstallTest, RelativeFolderCountsFromTheCurrentFolder) {
  e2e::Result r = Script("install", {"--prefix", "rel/sol/", "--exe", SOLVANE_EXE});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "rel/sol/solvane"));
  ExpectEntryStarts(dir_ / "rel/sol");
}

TEST_F(InstallTest, ReinstallKeepsPicturesSettingsAndBitmap) {
  const fs::path prefix = dir_ / kOddName;
  ASSERT_EQ(Install(prefix).exit_code, 0);
  const std::string picture = bmp::testing::Bmp24(3, 2, [](int, int) { return 0x336699u; });
  WriteFile(prefix / "images/a.bmp", picture);
  const std::string ini = "; mine\n" + IniText("/elsewhere/w.bmp", "/elsewhere", "1", "1");
  WriteFile(prefix / "Solvane.ini", ini);
  WriteFile(prefix / "Solvane Wallpaper.bmp", "old bitmap");
  WriteFile(prefix / "solvane", "an older program");

  e2e::Result r = Install(prefix);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(prefix / "solvane"), ReadFile(SOLVANE_EXE));
  EXPECT_EQ(ReadFile(prefix / "images/a.bmp"), picture);
  EXPECT_EQ(ReadFile(prefix / "Solvane.ini"), ini);
  EXPECT_EQ(ReadFile(prefix / "Solvane Wallpaper.bmp"), "old bitmap");
  EXPECT_NE(r.out.find("kept, 1 picture"), std::string::npos) << r.out;
  ExpectEntryStarts(prefix);
  // Nothing of the install's own is left behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(prefix)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{".solvane-install", "Solvane Wallpaper.bmp", "Solvane.ini",
                                      "Solvane.ini.lock", "images", kModule, "solvane"}));
}

// A settings file deleted while pictures are there is not made by the install: that run would
// change the wallpaper.
TEST_F(InstallTest, ReinstallWithPicturesDoesNotRunTheProgram) {
  const fs::path prefix = dir_ / "sol";
  ASSERT_EQ(Install(prefix).exit_code, 0);
  fs::remove(prefix / "Solvane.ini");
  WriteFile(prefix / "images/a.bmp", bmp::testing::Bmp24(3, 2, [](int, int) { return 0u; }));
  e2e::Result r = Install(prefix);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(prefix / "Solvane.ini"));
  EXPECT_FALSE(fs::exists(prefix / "Solvane Wallpaper.bmp"));
}

TEST_F(InstallTest, InstalledProgramRunsAndKeepsItsFilesBesideItself) {
  env["XDG_CONFIG_HOME"] = (dir_ / "config").string();
  const fs::path prefix = dir_ / kOddName;
  ASSERT_EQ(Install(prefix).exit_code, 0);
  fs::remove(prefix / "Solvane.ini");
  WriteFile(prefix / "images/a.bmp", bmp::testing::Bmp24(4, 3, [](int, int) { return 0xff8000u; }));

  e2e::Result r = Run({(prefix / "solvane").string()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(ReadFile(prefix / "Solvane.ini"), DefaultIni(prefix));
  EXPECT_TRUE(ReadFile(prefix / "Solvane Wallpaper.bmp").starts_with("BM"));
  // The registry store escapes \ and " in its texts.
  std::string bitmap;
  for (char c : (prefix / "Solvane Wallpaper.bmp").string()) {
    if (c == '\\' || c == '"') bitmap += '\\';
    bitmap += c;
  }
  const std::string store = ReadFile(dir_ / "config/solvane/registry.reg");
  EXPECT_NE(store.find("\"Wallpaper\"=\"" + bitmap + "\"\r\n"), std::string::npos) << store;
}

TEST_F(InstallTest, UninstallRemovesTheProgramAndKeepsTheUsersFiles) {
  const fs::path prefix = dir_ / kOddName;
  ASSERT_EQ(Install(prefix).exit_code, 0);
  WriteFile(prefix / "images/a.bmp", bmp::testing::Bmp24(4, 3, [](int, int) { return 0x10u; }));
  ASSERT_EQ(Run({(prefix / "solvane").string()}).exit_code, 0);
  const std::string ini = ReadFile(prefix / "Solvane.ini");
  const std::string bitmap = ReadFile(prefix / "Solvane Wallpaper.bmp");

  e2e::Result r = Uninstall(prefix);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(prefix / "solvane"));
  EXPECT_FALSE(fs::exists(prefix / kModule));
  EXPECT_FALSE(fs::exists(Entry()));
  EXPECT_FALSE(fs::exists(MenuEntry()));
  EXPECT_TRUE(fs::exists(prefix / "images/a.bmp"));
  EXPECT_EQ(ReadFile(prefix / "Solvane.ini"), ini);
  EXPECT_EQ(ReadFile(prefix / "Solvane Wallpaper.bmp"), bitmap);
  // It says what it kept and how to remove that too.
  const auto kept = r.out.find("Kept:");
  ASSERT_NE(kept, std::string::npos) << r.out;
  for (const fs::path& p :
       {prefix / "images", prefix / "Solvane.ini", prefix / "Solvane Wallpaper.bmp"}) {
    EXPECT_NE(r.out.find(p.string(), kept), std::string::npos) << p << "\n" << r.out;
  }
  EXPECT_NE(r.out.find("--all"), std::string::npos) << r.out;

  // Again: nothing left to remove, and still no failure.
  r = Uninstall(prefix);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(prefix / "images/a.bmp"));
}

TEST_F(InstallTest, UninstallAllRemovesTheFolder) {
  const fs::path prefix = dir_ / kOddName;
  ASSERT_EQ(Install(prefix).exit_code, 0);
  ASSERT_EQ(Run({(prefix / "solvane").string()}).exit_code, 0);
  // New files that stopped runs and installs left, by the names they give them.
  for (const char* left : {"Solvane.ini.solvane-a8F3kq", "Solvane Wallpaper.bmp.solvane-000000",
                           "solvane.solvane-Zz9Yy8"}) {
    WriteFile(prefix / left, "left");
  }
  // What NoRepeat and PerMonitor leave: the round shown, each further monitor's bitmap (up to
  // the most monitors a run serves) and their new files.
  WriteFile(prefix / "Solvane.shown", "round");
  WriteFile(prefix / "Solvane.shown.solvane-Ab12Cd", "left");
  const std::string last = "Solvane Wallpaper " + std::to_string(layout::kMaxMonitors) + ".bmp";
  for (const std::string& name : std::vector<std::string>{"Solvane Wallpaper 2.bmp", last,
                                                          "Solvane Wallpaper 2.bmp.solvane-q1W2e3",
                                                          last + ".solvane-XyZ987"}) {
    WriteFile(prefix / name, "BM");
  }
  // The copies laid out for the desktops: COSMIC's and LXQt's, Plasma 6.6's tiled ones.
  for (const std::string& name : std::vector<std::string>{
           ".Solvane Wallpaper.bmp.all.bmp", ".Solvane Wallpaper 2.bmp.HDMI-A-1.bmp",
           "Solvane Wallpaper tiled 1920x1080.bmp", last.substr(0, last.size() - 4) +
           " tiled 640x480.bmp"}) {
    WriteFile(prefix / name, "BM");
  }

  e2e::Result r = Uninstall(prefix, true);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(prefix)) << r.out;
  EXPECT_FALSE(fs::exists(Entry()));
  EXPECT_FALSE(fs::exists(MenuEntry()));
}

// The user's own files that look like the program's stay, and so does their folder: only the
// exact names the program and the install give their files go.
TEST_F(InstallTest, UninstallAllKeepsFilesThatOnlyLookLikeTheProgramsOwn) {
  const fs::path prefix = dir_ / "sol";
  ASSERT_EQ(Install(prefix).exit_code, 0);
  const std::vector<std::string> mine = {
      "Solvane.ini.my-backup.txt",
      "Solvane Wallpaper.bmp.2025.bmp",
      "Solvane Wallpaper " + std::to_string(layout::kMaxMonitors + 1) + ".bmp",
      "Solvane Wallpaper 1.bmp",
      "Solvane Wallpaper 2.bmp.solvane-toolong",
      "Solvane.shown.bak",
      "Solvane Wallpaper tiled.bmp",
      "Solvane Wallpaper tiled big.bmp",
      ".Solvane Wallpaper.bmp.all.png"};
  for (const std::string& f : mine) WriteFile(prefix / f, "mine");
  WriteFile(prefix / "Solvane Wallpaper 3.bmp", "BM");

  e2e::Result r = Uninstall(prefix, true);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(prefix)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = mine;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_NE(r.out.find("Kept:"), std::string::npos) << r.out;
}

// --all never removes a picture: images/ stays with what is in it, and so does the folder.
TEST_F(InstallTest, UninstallAllKeepsThePictures) {
  const fs::path prefix = dir_ / "sol";
  ASSERT_EQ(Install(prefix).exit_code, 0);
  const std::string picture = bmp::testing::Bmp24(4, 3, [](int, int) { return 0x10u; });
  WriteFile(prefix / "images/a.bmp", picture);
  fs::create_directory(prefix / "images/sub");
  ASSERT_EQ(Run({(prefix / "solvane").string()}).exit_code, 0);

  e2e::Result r = Uninstall(prefix, true);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(prefix / "images/a.bmp"), picture);
  EXPECT_TRUE(fs::is_directory(prefix / "images/sub"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(prefix)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"images"});
  EXPECT_NE(r.out.find("1 picture"), std::string::npos) << r.out;
}

// A folder that holds no Solvane install is left alone, --all or not: no pictures, no file
// that only looks like one of the program's, not even the autostart entry of another folder.
TEST_F(InstallTest, UninstallLeavesAFolderWithoutAnInstallAlone) {
  ASSERT_EQ(Install(dir_ / "installed").exit_code, 0);
  const fs::path folder = home();
  const std::string picture = bmp::testing::Bmp24(2, 2, [](int, int) { return 0x20u; });
  fs::create_directories(folder / "images");
  WriteFile(folder / "images/mine.jpg", picture);
  const std::vector<std::string> files = {"Solvane.ini.backup", ".solvane.mynote",
                                          "Solvane.ini.solvane-a8F3kq", "solvane.txt"};
  for (const std::string& f : files) WriteFile(folder / f, "mine");
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "--all" : "without --all");
    e2e::Result r = Uninstall(folder, all);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("holds no Solvane install"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(folder / "images/mine.jpg"), picture);
    for (const std::string& f : files) EXPECT_EQ(ReadFile(folder / f), "mine") << f;
    ExpectEntryStarts(dir_ / "installed");
  }
}

// The install's record keeps a folder known for one after the program has gone.
TEST_F(InstallTest, UninstallAllAfterThePlainUninstall) {
  const fs::path prefix = dir_ / "sol";
  ASSERT_EQ(Install(prefix).exit_code, 0);
  ASSERT_EQ(Uninstall(prefix).exit_code, 0);
  EXPECT_FALSE(fs::exists(prefix / "solvane"));
  e2e::Result r = Uninstall(prefix, true);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(prefix));
}

// A folder in the program's place is refused before anything is written.
TEST_F(InstallTest, RefusesAFolderWhereTheProgramGoes) {
  const fs::path prefix = dir_ / "sol";
  fs::create_directories(prefix / "solvane");
  e2e::Result r = Install(prefix);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("is a folder, where the program would go"), std::string::npos) << r.err;
  EXPECT_TRUE(IsEmptyFolder(prefix / "solvane"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(prefix)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"solvane"});
  EXPECT_FALSE(fs::exists(Entry()));
}

// Files that are not Solvane's stay, and so does their folder.
TEST_F(InstallTest, UninstallAllKeepsOtherFiles) {
  const fs::path prefix = dir_ / "sol";
  ASSERT_EQ(Install(prefix).exit_code, 0);
  WriteFile(prefix / "notes.txt", "mine");
  e2e::Result r = Uninstall(prefix, true);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(prefix / "notes.txt"), "mine");
  EXPECT_FALSE(fs::exists(prefix / "solvane"));
  EXPECT_FALSE(fs::exists(prefix / "images"));
  EXPECT_FALSE(fs::exists(prefix / "Solvane.ini"));
  EXPECT_NE(r.out.find("Kept:"), std::string::npos) << r.out;
}

// The entry starts the folder installed last: uninstalling another folder leaves it alone.
TEST_F(InstallTest, UninstallLeavesTheEntryOfAnotherFolder) {
  ASSERT_EQ(Install(dir_ / "first").exit_code, 0);
  ASSERT_EQ(Install(dir_ / "second one").exit_code, 0);
  e2e::Result r = Uninstall(dir_ / "first");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "first/solvane"));
  ExpectEntryStarts(dir_ / "second one");
  EXPECT_NE(r.out.find("autostart/solvane.desktop (it starts another"), std::string::npos) << r.out;

  EXPECT_NE(r.out.find("applications/solvane-now.desktop (it starts another"), std::string::npos)
      << r.out;

  ASSERT_EQ(Uninstall(dir_ / "second one").exit_code, 0);
  EXPECT_FALSE(fs::exists(Entry()));
  EXPECT_FALSE(fs::exists(MenuEntry()));
}

TEST_F(InstallTest, RefusesFoldersAnEntryCannotHold) {
  for (const std::string name : {"100%", "a\nb", "a\tb"}) {
    e2e::Result r = Install(dir_ / name);
    EXPECT_EQ(r.exit_code, 2) << name;
    EXPECT_NE(r.err.find("error: "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  }
  EXPECT_FALSE(fs::exists(Entry()));
}

TEST_F(InstallTest, RefusesAProgramWithoutItsDesktopModule) {
  fs::create_directory(dir_ / "lone");
  fs::copy_file(SOLVANE_EXE, dir_ / "lone/solvane");
  e2e::Result r = Script(
      "install", {"--prefix", (dir_ / "sol").string(), "--exe", (dir_ / "lone/solvane").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("error: no desktop module libsolvane-desktops.so beside"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "sol"));
  EXPECT_FALSE(fs::exists(Entry()));
}

TEST_F(InstallTest, RefusesWhatIsNotALinuxProgram) {
  WriteFile(dir_ / "solvane.exe", "MZ...");
  fs::permissions(dir_ / "solvane.exe", fs::perms::owner_exec, fs::perm_options::add);
  e2e::Result r = Script(
      "install", {"--prefix", (dir_ / "sol").string(), "--exe", (dir_ / "solvane.exe").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("not a Linux executable"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "sol"));

  r = Script("install", {"--bogus"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
}

// cmake --install makes the same program folder, without the autostart entry; the install
// script adds that for the folder it made.
TEST_F(InstallTest, CmakeInstallMakesTheProgramFolder) {
  const fs::path prefix = dir_ / "cmake prefix";
  e2e::Result r = Run({SOLVANE_CMAKE, "--install", SOLVANE_BUILD_DIR, "--prefix", prefix.string()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(prefix / "solvane"), ReadFile(SOLVANE_EXE));
  EXPECT_EQ(ReadFile(prefix / kModule), ReadFile(SOLVANE_MODULE));
  EXPECT_TRUE(IsEmptyFolder(prefix / "images"));
  EXPECT_FALSE(fs::exists(Entry()));

  WriteFile(prefix / "images/a.bmp", "a picture");
  r = Run({SOLVANE_CMAKE, "--install", SOLVANE_BUILD_DIR, "--prefix", prefix.string()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(prefix / "images/a.bmp"), "a picture");

  r = Script("install", {"--prefix", prefix.string(), "--exe", (prefix / "solvane").string()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(prefix / "solvane"), ReadFile(SOLVANE_EXE));
  ExpectEntryStarts(prefix);
}

// --every: a systemd user timer. No user manager can run in every test machine (systemd --user
// needs a system booted with systemd), so a stand-in systemctl on PATH answers for one and
// records what it was asked; systemd-analyze checks the unit files themselves.
class EveryTest : public InstallTest {
 protected:
  EveryTest() {
    fs::create_directories(dir_ / "bin");
    WriteFile(dir_ / "bin/systemctl", "#!/bin/sh\necho \"$*\" >>\"" + Log().string() + "\"\n");
    fs::permissions(dir_ / "bin/systemctl", fs::perms::owner_all);
    fs::create_directory(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    env["XDG_RUNTIME_DIR"] = (dir_ / "run").string();
  }
  fs::path Log() const { return dir_ / "systemctl.log"; }
  fs::path Units() const { return home() / ".config/systemd/user"; }
  void WithUserManager() {
    env["PATH"] = (dir_ / "bin").string() + ":" + e2e::Environment({}, {})["PATH"];
  }
  e2e::Result InstallEvery(const fs::path& prefix, const std::string& every) const {
    return Script("install", {"--prefix", prefix.string(), "--exe", SOLVANE_EXE, "--every", every});
  }
};

// A folder name with blanks and the characters systemd takes as they are inside quotes.
constexpr const char* kUnitName = "My Apps $x `y` & ; #";

TEST_F(EveryTest, TimerAndServiceRunTheProgramEveryTimeSpan) {
  ASSERT_TRUE(e2e::OnPath("systemd-analyze")) << "no systemd-analyze (scripts/deps installs it)";
  WithUserManager();
  const fs::path prefix = dir_ / kUnitName / "solvane";
  e2e::Result r = InstallEvery(prefix, "30m");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  ExpectEntryStarts(prefix);  // the login start stays
  EXPECT_EQ(ReadFile(Log()),
            "--user show-environment\n--user daemon-reload\n--user enable solvane.timer\n"
            "--user restart solvane.timer\n");
  EXPECT_EQ(ReadFile(Units() / "solvane.service"),
            "[Unit]\nDescription=Solvane: a new wallpaper from its images folder\n\n"
            "[Service]\nType=oneshot\nExecStart=\"" +
                (prefix / "solvane").string() + "\"\n");
  EXPECT_EQ(ReadFile(Units() / "solvane.timer"),
            "[Unit]\nDescription=Solvane: a new wallpaper every 30m\n\n"
            "[Timer]\nOnActiveSec=30m\nOnUnitActiveSec=30m\n\n"
            "[Install]\nWantedBy=timers.target\n");
  EXPECT_NE(r.out.find("scheduled   every 30m"), std::string::npos) << r.out;

  // systemd's own reading of both files: the program exists and may be run, the timer parses.
  e2e::Result verify =
      Run({"systemd-analyze", "--user", "verify", (Units() / "solvane.timer").string(),
           (Units() / "solvane.service").string()});
  EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
  EXPECT_EQ(verify.out + verify.err, "");

  fs::remove(Log());
  r = Uninstall(prefix);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(Log()),
            "--user show-environment\n--user disable --now solvane.timer\n"
            "--user daemon-reload\n");
  EXPECT_FALSE(fs::exists(Units() / "solvane.service"));
  EXPECT_FALSE(fs::exists(Units() / "solvane.timer"));
  EXPECT_FALSE(fs::exists(Entry()));
}

// Without a user manager the unit files would start nothing: the install says so and keeps the
// login start only.
TEST_F(EveryTest, WithoutAUserManagerOnlyTheLoginStartIsMade) {
  const fs::path prefix = dir_ / "sol";
  e2e::Result r = InstallEvery(prefix, "1h");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("warning: no systemd user manager runs for you here"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("at each login only, not every 1h"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("scheduled   none: no systemd user manager"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(Units()));
  EXPECT_TRUE(fs::exists(prefix / "solvane"));
  ExpectEntryStarts(prefix);
}

// Any systemd time span whose numbers have their units, in systemd's own spellings, blanks
// between the parts too: the timer takes it as it is.
TEST_F(EveryTest, TakesTheTimeSpansOfSystemd) {
  WithUserManager();
  for (const std::string every : {"2hours", "30minutes", "1w", "1h 30m", "90min", "1.5h"}) {
    SCOPED_TRACE(every);
    e2e::Result r = InstallEvery(dir_ / "sol", every);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string timer = ReadFile(Units() / "solvane.timer");
    EXPECT_NE(timer.find("\nOnActiveSec=" + every + "\nOnUnitActiveSec=" + every + "\n"),
              std::string::npos)
        << timer;
    if (e2e::OnPath("systemd-analyze")) {
      e2e::Result verify =
          Run({"systemd-analyze", "--user", "verify", (Units() / "solvane.timer").string(),
               (Units() / "solvane.service").string()});
      EXPECT_EQ(verify.out + verify.err, "");
    }
  }
}

TEST_F(EveryTest, RefusesWhatSystemdCannotStart) {
  WithUserManager();
  // A bare number is refused too: systemd reads it as seconds, where a user may mean minutes.
  for (const std::string every :
       {"", "0", "0m", "30", "30x", "m", "-5m", "30 mm", "1h\n30m", "1h %n", "5 parsecs"}) {
    e2e::Result r = InstallEvery(dir_ / "sol", every);
    EXPECT_EQ(r.exit_code, 2) << "[" << every << "] " << r.out << r.err;
    EXPECT_NE(r.err.find("error: "), std::string::npos) << r.err;
  }
  // systemd runs no program from a path with a quote or a backslash.
  for (const std::string name : {"a\"b", "a'b", "a\\b"}) {
    e2e::Result r = InstallEvery(dir_ / name, "30m");
    EXPECT_EQ(r.exit_code, 2) << name << " " << r.out << r.err;
    EXPECT_NE(r.err.find("install without --every"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  }
  EXPECT_FALSE(fs::exists(dir_ / "sol"));
  EXPECT_FALSE(fs::exists(Log()));
  EXPECT_FALSE(fs::exists(Entry()));
}

// A timer whose service starts another folder's program is not this uninstall's.
TEST_F(EveryTest, UninstallLeavesTheTimerOfAnotherFolder) {
  WithUserManager();
  ASSERT_EQ(InstallEvery(dir_ / "first", "30m").exit_code, 0);
  ASSERT_EQ(InstallEvery(dir_ / "second", "45m").exit_code, 0);
  e2e::Result r = Uninstall(dir_ / "first");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(Units() / "solvane.timer"));
  EXPECT_NE(ReadFile(Units() / "solvane.service").find((dir_ / "second/solvane").string()),
            std::string::npos);
  EXPECT_NE(r.out.find("solvane.timer (it starts another program"), std::string::npos) << r.out;
}

// The scripts' package installs wait while another apt holds the package system's lock, as
// unattended upgrades do at a fresh machine's first boot. Shown on a package database of the
// test's own (APT_CONFIG), whose lock a child holds for two seconds.
TEST(PackagesTest, AptWaitsForTheLockHeldByAnotherApt) {
  if (!e2e::OnPath("apt-get") || geteuid() != 0) GTEST_SKIP() << "needs apt-get, as root";
  pt::TempDir dir("solvane-apt");
  fs::create_directories(dir / "dpkg");
  WriteFile(dir / "dpkg/status", "");
  WriteFile(dir / "apt.conf", "Dir::State::status \"" + (dir / "dpkg/status").string() + "\";\n");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open((dir / "dpkg/lock-frontend").c_str(), O_RDWR | O_CREAT, 0640);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(1);
    ssize_t ignored = write(ready[1], "x", 1);
    (void)ignored;
    sleep(2);
    _exit(0);
  }
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the holder did not take the lock";
  close(ready[0]);
  const auto start = std::chrono::steady_clock::now();
  e2e::Result r = e2e::Spawn({"bash", "-c", "source scripts/packages.sh && apt_get check"},
                             e2e::Environment({}, {{"APT_CONFIG", (dir / "apt.conf").string()}}),
                             SOLVANE_SOURCE_DIR, dir.path());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_GT(seconds, 1.0) << "it did not wait for the lock";
}

// Every apt-get of the scripts that takes that lock goes through apt_get; fetching sources
// and packages (apt-get source, apt-get download) takes none.
TEST(PackagesTest, EveryScriptUsesTheWaitingAptGet) {
  const fs::path source = SOLVANE_SOURCE_DIR;
  std::vector<fs::path> scripts;
  for (const fs::path& folder : {source / "scripts", source / "bench", source / ".ci"}) {
    if (!fs::exists(folder)) continue;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.is_regular_file()) scripts.push_back(e.path());
    }
  }
  ASSERT_FALSE(scripts.empty());
  for (const fs::path& script : scripts) {
    std::istringstream lines(ReadFile(script));
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      ++number;
      const std::size_t at = line.find("apt-get ");
      if (at == std::string::npos || line.find('#') < at || line.find("echo") < at) continue;
      const std::string rest = line.substr(at + 8);
      const bool no_lock = rest.starts_with("source") || rest.starts_with("download") ||
                           rest.starts_with("-o DPkg::Lock::Timeout=");
      EXPECT_TRUE(no_lock) << script.filename() << ":" << number << ": " << line;
    }
  }
}

}  // namespace
