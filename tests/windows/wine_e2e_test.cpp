// End-to-end runs of the Windows build under Wine: a copy of solvane.exe in a temporary folder,
// started with `wine`, no display, in the Wine prefix named by WINEPREFIX. Where the Linux
// build must give the same bytes, the same input goes through build/solvane as well.
// scripts/test-windows builds both and runs this program; it sets SOLVANE_WINDOWS_EXE.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::WriteFile;

std::string RequiredEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) + " is not set (run scripts/test-windows)");
  }
  return value;
}

// The environment of a Wine run: this process's, without a display, Wine kept quiet.
std::vector<std::string> WineEnvironment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  vars.erase("DISPLAY");
  vars.erase("WAYLAND_DISPLAY");
  vars["WINEPREFIX"] = RequiredEnv("WINEPREFIX");
  vars["WINEDEBUG"] = "-all";
  vars["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
  for (const auto& [k, v] : extra) vars[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

e2e::Result Spawn(const std::vector<std::string>& args, const fs::path& cwd,
                  const fs::path& scratch, const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env_strings = WineEnvironment(extra);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings = args;
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  fs::path out_path = scratch / ".stdout", err_path = scratch / ".stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  e2e::Result result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return result;
}

// A fresh folder holding a copy of solvane.exe; Wine sees it as drive Z:.
class WineBox {
 public:
  // subfolder: the program's folder inside the temporary one, when not the temporary one.
  explicit WineBox(const std::string& subfolder = "") {
    std::string tmpl = (fs::temp_directory_path() / "solvane-wine-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    dir_ = subfolder.empty() ? root_ : root_ / subfolder;
    fs::create_directories(dir_);
    fs::copy_file(RequiredEnv("SOLVANE_WINDOWS_EXE"), exe());
    fs::create_directory(root_ / "elsewhere");
  }
  ~WineBox() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  WineBox(const WineBox&) = delete;
  WineBox& operator=(const WineBox&) = delete;

  const fs::path& dir() const { return dir_; }
  fs::path exe() const { return dir_ / "solvane.exe"; }
  fs::path ini() const { return dir_ / "Solvane.ini"; }
  // The folder as the program names it: drive Z:, backslashes, a trailing one.
  std::string folder() const { return WindowsPath(dir_) + "\\"; }
  static std::string WindowsPath(const fs::path& p) {
    std::string s = "Z:" + p.string();
    for (char& c : s) {
      if (c == '/') c = '\\';
    }
    return s;
  }

  // Started from another folder: the program finds its files by itself.
  e2e::Result Run(const std::map<std::string, std::string>& env = {}) const {
    return Spawn({"wine", exe().string()}, root_ / "elsewhere", root_, env);
  }

 private:
  fs::path root_;
  fs::path dir_;
};

// The settings file as Wine's profile functions write it: CRLF line endings.
std::string IniText(const std::string& save_file, const std::string& img_dir,
                    const std::string& tile_wall, const std::string& apply) {
  return "[Images]\r\nSaveFile=" + save_file + "\r\nImgDir=" + img_dir +
         "\r\nTileWall=" + tile_wall + "\r\nApply=" + apply + "\r\n";
}

TEST(WineSettings, FreshFolderGetsTheDefaultsThroughTheProfileFunctions) {
  WineBox box;
  e2e::Result r = box.Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string f = box.folder();
  const std::string expected = IniText(f + "Solvane Wallpaper.bmp", f + "images", "0", "0");
  EXPECT_EQ(ReadFile(box.ini()), expected);
  EXPECT_EQ(box.Run().exit_code, 0);
  EXPECT_EQ(ReadFile(box.ini()), expected);
  EXPECT_FALSE(fs::exists(box.dir() / "Solvane Wallpaper.bmp"));
}

TEST(WineSettings, PresentKeysKeepTheirValuesOthersAreAdded) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;  // "%" stands for the executable folder
  } cases[] = {
      {"missing keys join the end of their section",
       "[Keep]\r\nme=1\r\n[Images]\r\nTileWall=center\r\n[Tail]\r\ny=2\r\n",
       "[Keep]\r\nme=1\r\n[Images]\r\nTileWall=center\r\nSaveFile=%Solvane Wallpaper.bmp\r\n"
       "ImgDir=%images\r\nApply=0\r\n[Tail]\r\ny=2\r\n"},
      {"empty values stay empty", "[Images]\nSaveFile=\nImgDir=\nTileWall=\nApply=\n",
       "[Images]\r\nSaveFile=\r\nImgDir=\r\nTileWall=\r\nApply=0\r\n"},
      {"long values are cut to 2047 bytes",
       "[Images]\r\nSaveFile=" + std::string(3000, 'v') + "\r\nImgDir=d\r\nTileWall=t\r\nApply=0\r\n",
       IniText(std::string(2047, 'v'), "d", "t", "0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WineBox box;
    WriteFile(box.ini(), c.before);
    e2e::Result r = box.Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string expected = c.after;
    for (auto at = expected.find('%'); at != std::string::npos; at = expected.find('%', at)) {
      expected.replace(at, 1, box.folder());
      at += box.folder().size();
    }
    EXPECT_EQ(ReadFile(box.ini()), expected);
  }
}

TEST(WineSettings, ApplyValuesAreWrittenBackAsOneOrZero) {
  struct Case {
    const char* value;
    const char* written;
  } cases[] = {{"1", "1"},     {"$1f", "1"}, {"0X10", "1"}, {"-2147483648", "1"},
               {"0", "0"},     {"yes", "0"}, {"1x", "0"},   {"2147483648", "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    WineBox box;
    WriteFile(box.ini(), IniText("s", "d", "0", c.value));
    ASSERT_EQ(box.Run().exit_code, 0);
    EXPECT_EQ(ReadFile(box.ini()), IniText("s", "d", "0", c.written));
  }
}

TEST(WineSettings, SettingsFileThatCannotBeWrittenEndsWithExitCode217) {
  // Wine running as root writes files whatever their permissions: a folder in the settings
  // file's place is what the profile functions cannot write.
  WineBox box;
  fs::create_directory(box.ini());
  fs::create_directory(box.dir() / "images");
  WriteFile(box.dir() / "images" / "a.bmp", "BM");
  e2e::Result r = box.Run();
  EXPECT_EQ(r.exit_code, 217);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::is_directory(box.ini()));
  EXPECT_FALSE(fs::exists(box.dir() / "Solvane Wallpaper.bmp"));
}

TEST(WineSettings, FolderWithADoubleByteNameWhoseTrailByteIsABackslash) {
  // "表" is 0x95 0x5C in Shift-JIS, the ANSI code page of a Japanese locale (its glibc data
  // in SOLVANE_JA_LOCPATH, so that Wine maps the UTF-8 file names).
  WineBox box("\xe8\xa1\xa8");
  e2e::Result r =
      box.Run({{"LC_ALL", "ja_JP.UTF-8"}, {"LOCPATH", RequiredEnv("SOLVANE_JA_LOCPATH")}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(fs::is_regular_file(box.ini()));
  std::string folder = box.folder();
  folder.replace(folder.size() - 4, 3, "\x95\x5C");
  EXPECT_EQ(ReadFile(box.ini()),
            IniText(folder + "Solvane Wallpaper.bmp", folder + "images", "0", "0"));
}

TEST(WineChoice, NoCandidateEndsQuietlyAfterTheSettings) {
  struct Case {
    const char* name;
    void (*setup)(const fs::path& images);
  } cases[] = {
      {"missing folder", [](const fs::path&) {}},
      {"empty folder", [](const fs::path& d) { fs::create_directory(d); }},
      {"no qualifying file",
       [](const fs::path& d) {
         fs::create_directory(d);
         WriteFile(d / "x.gif", "x");
         WriteFile(d / "x.png", "x");
         fs::create_directory(d / "sub.bmp");
         WriteFile(d / "sub.bmp" / "in.bmp", "BM");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WineBox box;
    c.setup(box.dir() / "images");
    e2e::Result r = box.Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string f = box.folder();
    EXPECT_EQ(ReadFile(box.ini()), IniText(f + "Solvane Wallpaper.bmp", f + "images", "0", "0"));
    EXPECT_FALSE(fs::exists(box.dir() / "Solvane Wallpaper.bmp"));
  }
}

}  // namespace
