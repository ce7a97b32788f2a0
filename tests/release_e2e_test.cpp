// The Linux release archive as a user meets it: made by scripts/release from this build,
// unpacked into a folder with no clone around it, installed with nothing but the archive and
// the tools of a plain system (no compiler, no CMake, no git), run, and uninstalled. The Debian
// package, installed and removed with apt-get on this machine.
#include <gtest/gtest.h>
#include <unistd.h>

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

// The Debian package as apt installs it on this machine: its dependencies from the package
// system, solvane-setup for a user of its own (nobody, with a fresh home folder), the program
// run from that user's copy; lintian finds no error; apt-get remove takes the package away and
// leaves the user's folder. It needs root and apt; the package goes again also when a step
// fails, and a machine that has a solvane package already is left alone.
class DebianPackageTest : public ReleaseTest {
 protected:
  ~DebianPackageTest() override {
    if (installed_) Apt({"remove", "-y", "-qq", "solvane"});
  }
  e2e::Result Apt(std::vector<std::string> args) const {
    args.insert(args.begin(), {"apt-get", "-o", "DPkg::Lock::Timeout=900"});
    return Run(args, {{"DEBIAN_FRONTEND", "noninteractive"}});
  }
  // Runs argv as the user nobody, whose home folder is user_home().
  e2e::Result AsNobody(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return e2e::Spawn(
        argv,
        e2e::SessionFreeEnvironment({{"HOME", user_home().string()}},
                                    {"XDG_DATA_HOME", "XDG_RUNTIME_DIR", "SOLVANE_PREFIX"}),
        user_home(), dir_.path());
  }
  fs::path user_home() const { return dir_ / "nobody"; }
  bool Installed(const std::string& package) const {
    // (once for each architecture it is installed for)
    return Run({"dpkg-query", "-W", "-f=${Status}\n", package})
               .out.find("install ok installed\n") != std::string::npos;
  }

  bool installed_ = false;
};

TEST_F(DebianPackageTest, AptInstallsItSolvaneSetupSetsUpAUserAptRemovesIt) {
#ifdef SOLVANE_SANITIZED
  GTEST_SKIP() << "the package holds the release build's program, not a sanitizer build's";
#endif
  if (geteuid() != 0 || !e2e::OnPath("apt-get") || !e2e::OnPath("dpkg-deb")) {
    GTEST_SKIP() << "needs apt-get and dpkg, as root";
  }
  if (Installed("solvane")) GTEST_SKIP() << "a solvane package is installed here: left alone";
  e2e::Result made = Run({"bash", std::string(SOLVANE_SOURCE_DIR) + "/scripts/release", "--pack",
                          "deb", SOLVANE_BUILD_DIR, (dir_ / "dist").string()});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const std::string arch = Run({"dpkg", "--print-architecture"}).out;
  const fs::path deb =
      dir_ / "dist" /
      (std::string("solvane_") + SOLVANE_VERSION + "_" + arch.substr(0, arch.find('\n')) + ".deb");
  EXPECT_EQ(made.out, deb.string() + "\n");

  // What it holds, and what it needs: the libraries of the program and its module, by package.
  const std::string contents = Run({"dpkg-deb", "-c", deb.string()}).out;
  for (const char* file :
       {"./usr/bin/solvane-setup", "./usr/lib/solvane/solvane",
        "./usr/lib/solvane/libsolvane-desktops.so", "./usr/lib/solvane/install",
        "./usr/lib/solvane/uninstall", "./usr/lib/solvane/install-common.sh",
        "./usr/share/man/man1/solvane-setup.1.gz", "./usr/share/doc/solvane/copyright",
        "./usr/share/doc/solvane/changelog.gz"}) {
    EXPECT_NE(contents.find(std::string(" ") + file + "\n"), std::string::npos) << file;
  }
  const std::string depends = Run({"dpkg-deb", "-f", deb.string(), "Depends"}).out;
  for (const char* package :
       {"libjpeg62-turbo", "libspng0", "libwebp7", "libwebpdemux2", "libheif1", "libjxl0.7",
        "libhwy1", "libx11-6", "libimlib2", "libglib2.0-0", "libwayland-client0"}) {
    EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
  }
  if (e2e::OnPath("lintian")) {
    e2e::Result lint = Run({"lintian", "--fail-on", "error", deb.string()});
    EXPECT_EQ(lint.exit_code, 0) << lint.out << lint.err;
    EXPECT_EQ(lint.out.find("E: "), std::string::npos) << lint.out;
  }

  installed_ = true;
  e2e::Result r = Apt({"install", "-y", "-qq", "--no-install-recommends", deb.string()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_TRUE(Installed("solvane"));
  for (std::size_t at = 0; at < depends.size();) {
    const std::size_t end = std::min(depends.find(',', at), depends.size());
    std::string package = depends.substr(at, end - at);
    package.erase(0, package.find_first_not_of(' '));
    package = package.substr(0, package.find_first_of(" \n"));
    EXPECT_TRUE(Installed(package)) << package;
    at = end + 1;
  }

  // A user of its own, who has never had Solvane.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  fs::create_directories(user_home());
  ASSERT_EQ(chown(user_home().c_str(), 65534, 65534), 0);
  r = AsNobody({"solvane-setup"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("To remove it: solvane-setup --uninstall\n"), std::string::npos) << r.out;
  const fs::path prefix = user_home() / ".local/share/solvane";
  EXPECT_EQ(ReadFile(prefix / "solvane"), ReadFile("/usr/lib/solvane/solvane"));
  EXPECT_EQ(ReadFile(prefix / "libsolvane-desktops.so"),
            ReadFile("/usr/lib/solvane/libsolvane-desktops.so"));
  EXPECT_TRUE(fs::exists(prefix / "Solvane.ini")) << "written by the first run";
  EXPECT_TRUE(fs::exists(user_home() / ".config/autostart/solvane.desktop"));
  EXPECT_TRUE(fs::exists(user_home() / ".local/share/applications/solvane-now.desktop"));
  EXPECT_EQ(fs::status(prefix).permissions() & fs::perms::others_write, fs::perms::none);

  // The user's copy runs, and keeps running without the package.
  const std::string picture = bmp::testing::Bmp24(4, 3, [](int, int) { return 0x3366u; });
  WriteFile(prefix / "images/a.bmp", picture);
  ASSERT_EQ(chown((prefix / "images/a.bmp").c_str(), 65534, 65534), 0);
  r = AsNobody({(prefix / "solvane").string()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(ReadFile(prefix / "Solvane Wallpaper.bmp").starts_with("BM"));

  r = Apt({"remove", "-y", "-qq", "solvane"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  installed_ = false;
  EXPECT_FALSE(Installed("solvane"));
  EXPECT_FALSE(fs::exists("/usr/lib/solvane"));
  EXPECT_FALSE(fs::exists("/usr/bin/solvane-setup"));
  EXPECT_EQ(ReadFile(prefix / "images/a.bmp"), picture);
  EXPECT_TRUE(fs::exists(prefix / "Solvane.ini"));
  r = AsNobody({(prefix / "solvane").string()});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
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
