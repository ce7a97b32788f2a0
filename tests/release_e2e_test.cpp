// The Linux release archive as a user meets it: made by scripts/release from this build,
// unpacked into a folder with no clone around it, installed with nothing but the archive and
// the tools of a plain system (no compiler, no CMake, no git), run, and uninstalled.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bmp/testing/bmp_builder.h"
#include "tests/e2e.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::WriteFile;

const std::string kName = std::string("solvane-") + SOLVANE_VERSION + "-linux-x86_64";

// The commands the install and uninstall scripts may use, and nothing else.
constexpr const char* kPlainTools[] = {
    "bash", "sh",    "cat",   "chmod", "cp",    "dirname", "find",  "grep",
    "head", "id",    "iconv", "ldd",   "mkdir", "mktemp",  "mv",    "od",
    "rm",   "rmdir", "sed",   "tr",    "wc",    "env",     "uname",
};

class ReleaseTest : public ::testing::Test {
 protected:
  ReleaseTest() { fs::create_directories(home()); }
  fs::path home() const { return dir_ / "home"; }

  e2e::Result Run(const std::vector<std::string>& argv,
                  std::map<std::string, std::string> set = {}) const {
    set["HOME"] = home().string();
    return e2e::Spawn(argv, e2e::SessionFreeEnvironment(set, {"XDG_DATA_HOME", "SOLVANE_PREFIX"}),
                      dir_.path(), dir_.path());
  }
  // A PATH of the plain tools only.
  std::string PlainPath() const {
    const fs::path bin = dir_ / "plain-bin";
    fs::create_directories(bin);
    for (const char* tool : kPlainTools) {
      for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        const fs::path found = fs::path(folder) / tool;
        if (fs::exists(found) && !fs::exists(bin / tool)) {
          fs::create_symlink(found, bin / tool);
          break;
        }
      }
    }
    return bin.string();
  }

  // The archive of this build, as scripts/release makes it from its Release build, unpacked
  // into a folder of the user's; the archive itself is gone.
  void PackAndUnpack(fs::path* folder) const {
    e2e::Result made = Run({"bash", std::string(SOLVANE_SOURCE_DIR) + "/scripts/release", "--pack",
                            "linux", SOLVANE_BUILD_DIR, (dir_ / "dist").string()});
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
    const fs::path archive = dir_ / "dist" / (kName + ".tar.gz");
    EXPECT_EQ(made.out, archive.string() + "\n");
    ASSERT_TRUE(fs::exists(archive));
    const fs::path unpacked = dir_ / "My Downloads";
    fs::create_directories(unpacked);
    e2e::Result untar = Run({"tar", "-xzf", archive.string(), "-C", unpacked.string()});
    ASSERT_EQ(untar.exit_code, 0) << untar.err;
    fs::remove_all(dir_ / "dist");
    *folder = unpacked / kName;
  }

  platform::testing::TempDir dir_{"solvane-release"};
};

// The names of a folder's entries, sorted.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ReleaseTest, ArchiveInstallsRunsAndUninstallsWithoutAClone) {
  fs::path folder;
  ASSERT_NO_FATAL_FAILURE(PackAndUnpack(&folder));
  EXPECT_EQ(Names(folder),
            (std::vector<std::string>{"LICENSE", "NOTICE", "README.md", "docs", "install",
                                      "install-common.sh", "libsolvane-desktops.so", "solvane",
                                      "uninstall"}));
  EXPECT_TRUE(ReadFile(folder / "README.md")
                  .starts_with(std::string("# Solvane ") + SOLVANE_VERSION + "\n"));
  EXPECT_NE(ReadFile(folder / "LICENSE").find("MIT License"), std::string::npos);
  EXPECT_NE(ReadFile(folder / "NOTICE").find("Independent JPEG Group"), std::string::npos);
  // The program as it ships: stripped of its symbols.
  e2e::Result symbols = Run({"readelf", "-S", (folder / "solvane").string()});
  EXPECT_EQ(symbols.out.find(".symtab"), std::string::npos);

  // The user's own steps, from the unpacked folder, with plain tools only.
  const std::map<std::string, std::string> plain{{"PATH", PlainPath()}};
  const fs::path prefix = dir_ / "My Programs/solvane";
  e2e::Result r = Run({"bash", (folder / "install").string(), "--prefix", prefix.string()}, plain);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(prefix / "solvane"), ReadFile(folder / "solvane"));
  EXPECT_EQ(ReadFile(prefix / "libsolvane-desktops.so"),
            ReadFile(folder / "libsolvane-desktops.so"));
  EXPECT_TRUE(fs::is_directory(prefix / "images"));
  EXPECT_TRUE(fs::exists(prefix / "Solvane.ini")) << "written by the first run";
  const fs::path entry = home() / ".config/autostart/solvane.desktop";
  EXPECT_TRUE(fs::exists(entry));
  // How to remove it: the uninstall script beside the install script.
  EXPECT_NE(r.out.find("To remove it: bash '" + (folder / "uninstall").string() + "' --prefix"),
            std::string::npos)
      << r.out;

  WriteFile(prefix / "images/a.bmp", bmp::testing::Bmp24(4, 3, [](int, int) { return 0x3366u; }));
  r = Run({(prefix / "solvane").string()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(ReadFile(prefix / "Solvane Wallpaper.bmp").starts_with("BM"));

  r = Run({"bash", (folder / "uninstall").string(), "--prefix", prefix.string()}, plain);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(prefix / "solvane"));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(fs::exists(prefix / "images/a.bmp")) << "the pictures are the user's";
}

// The guides go with the program, as they are in the sources, and every link of the README
// and of the guides leads to a file and a heading inside the archive.
TEST_F(ReleaseTest, ArchiveHoldsTheGuidesWithTheirLinks) {
  fs::path folder;
  ASSERT_NO_FATAL_FAILURE(PackAndUnpack(&folder));
  const fs::path sources = fs::path(SOLVANE_SOURCE_DIR) / "docs";
  std::vector<std::string> guides;
  for (const std::string& name : Names(sources)) {
    if (name.ends_with(".md")) guides.push_back(name);
  }
  ASSERT_FALSE(guides.empty());
  EXPECT_EQ(Names(folder / "docs"), guides);
  std::vector<std::string> broken = e2e::BrokenLinks(folder / "README.md");
  for (const std::string& guide : guides) {
    EXPECT_EQ(ReadFile(folder / "docs" / guide), ReadFile(sources / guide)) << guide;
    for (std::string& link : e2e::BrokenLinks(folder / "docs" / guide)) broken.push_back(link);
  }
  EXPECT_EQ(broken, std::vector<std::string>{});
  EXPECT_NE(ReadFile(folder / "README.md").find("](docs/settings.md)"), std::string::npos);
}

// The same sources give the same archive.
TEST_F(ReleaseTest, ArchiveIsTheSameEachTime) {
  std::string bytes[2];
  for (std::string& b : bytes) {
    e2e::Result made = Run({"bash", std::string(SOLVANE_SOURCE_DIR) + "/scripts/release", "--pack",
                            "linux", SOLVANE_BUILD_DIR, (dir_ / "dist").string()});
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
    b = ReadFile(dir_ / "dist" / (kName + ".tar.gz"));
  }
  EXPECT_EQ(bytes[0], bytes[1]);
}

}  // namespace
