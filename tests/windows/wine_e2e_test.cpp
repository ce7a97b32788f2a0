// End-to-end runs of the Windows build under Wine: a copy of solvane.exe in a temporary folder,
// started with `wine`, no display, in the Wine prefix named by WINEPREFIX. Where the Linux
// build must give the same bytes, the same input goes through build/solvane as well.
// scripts/test-windows builds both and runs this program; it sets SOLVANE_WINDOWS_EXE,
// SOLVANE_WINDOWS_ZIP and SOLVANE_WINDOWS_SETUP (the release zip and setup made from that
// build).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bmp/testing/bmp_builder.h"
#include "platform/testing/temp_dir.h"
#include "tests/e2e.h"
#include "wallpaper/testing/heif_grid.h"
#include "wallpaper/testing/make_jpeg.h"
#include "wallpaper/testing/reference.h"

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

// A Wine run: this process's environment without a display, Wine kept quiet.
e2e::Result Spawn(const std::vector<std::string>& args, const fs::path& cwd,
                  const fs::path& scratch, const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> set = extra;
  set.emplace("WINEPREFIX", RequiredEnv("WINEPREFIX"));
  set.emplace("WINEDEBUG", "-all");
  set.emplace("WINEDLLOVERRIDES", "mscoree,mshtml=");
  return e2e::Spawn(args, e2e::Environment({"DISPLAY", "WAYLAND_DISPLAY"}, set), cwd, scratch);
}

// A fresh folder holding a copy of solvane.exe; Wine sees it as drive Z:.
class WineBox {
 public:
  // subfolder: the name of the program's folder inside the temporary one.
  // with_libraries: libheif.dll and libde265.dll beside the program, as the release zip has
  // them, for HEIF and AVIF pictures.
  explicit WineBox(const std::string& subfolder = "program", bool with_libraries = false)
      : dir_(root_.path() / subfolder) {
    fs::create_directories(dir_);
    const fs::path exe_file = RequiredEnv("SOLVANE_WINDOWS_EXE");
    fs::copy_file(exe_file, exe());
    if (with_libraries) {
      for (const char* dll : {"libheif.dll", "libde265.dll"}) {
        fs::copy_file(exe_file.parent_path() / dll, dir_ / dll);
      }
    }
    fs::create_directory(root_ / "elsewhere");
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
    return Spawn({"wine", exe().string()}, root_ / "elsewhere", root_.path(), env);
  }

 private:
  platform::testing::TempDir root_{"solvane-wine"};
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
       "[Images]\r\nSaveFile=" + std::string(3000, 'v') +
           "\r\nImgDir=d\r\nTileWall=t\r\nApply=0\r\n",
       IniText(std::string(2047, 'v'), "d", "t", "0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WineBox box;
    WriteFile(box.ini(), c.before);
    e2e::Result r = box.Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(box.ini()), e2e::WithFolder(c.after, box.folder()));
  }
}

TEST(WineSettings, ApplyValuesAreWrittenBackAsOneOrZero) {
  struct Case {
    const char* value;
    const char* written;
  } cases[] = {{"1", "1"}, {"$1f", "1"}, {"0X10", "1"}, {"-2147483648", "1"},
               {"0", "0"}, {"yes", "0"}, {"1x", "0"},   {"2147483648", "0"}};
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

// A 24-bit BMP of 3 x 2 pixels, bottom row first, every byte distinct.
std::string SmallBmp() {
  bmp::testing::BmpFile f;
  f.x_pels = f.y_pels = 2835;
  for (int i = 0; i < 24; ++i) f.pixels.push_back(static_cast<std::uint8_t>(i * 11 + 3));
  return f.BuildString();
}

// The wallpaper bitmap that a run makes of one picture, the only one in its image folder.
std::string WindowsBitmap(const std::string& name, const std::string& bytes,
                          const std::string& settings = "", bool with_libraries = false) {
  WineBox box("program", with_libraries);
  if (!settings.empty()) WriteFile(box.ini(), settings);
  fs::create_directory(box.dir() / "images");
  WriteFile(box.dir() / "images" / name, bytes);
  e2e::Result r = box.Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return ReadFile(box.dir() / "Solvane Wallpaper.bmp");
}

std::string LinuxBitmap(const std::string& name, const std::string& bytes,
                        const std::string& settings = "") {
  e2e::Sandbox box;
  if (!settings.empty()) WriteFile(box.ini(), settings);
  fs::create_directory(box.dir() / "images");
  WriteFile(box.dir() / "images" / name, bytes);
  e2e::Result r = box.Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return ReadFile(box.dir() / "Solvane Wallpaper.bmp");
}

TEST(WineWallpaper, SameBitmapAsTheLinuxBuild) {
  using wallpaper::testing::JpegRequest;
  using wallpaper::testing::MakeJpeg;
  using wallpaper::testing::Stored;
  struct Case {
    const char* name;
    std::string bytes;
    int bit_count;  // of the bitmap written; 0: an empty file
  } cases[] = {
      {"small.bmp", SmallBmp(), 24},
      {"Photo.JPG", MakeJpeg(JpegRequest{.width = 37, .height = 19}), 24},
      {"grey.jpeg", MakeJpeg(JpegRequest{.width = 21, .height = 11, .stored = Stored::kGrey}), 8},
      {"progressive.jpg", MakeJpeg(JpegRequest{.width = 16, .height = 16, .progressive = true}),
       24},
      {"truncated.jpg", MakeJpeg(JpegRequest{.width = 64, .height = 48}).substr(0, 700), 24},
      {"jpeg-named.bmp", MakeJpeg(JpegRequest{}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string windows = WindowsBitmap(c.name, c.bytes);
    const std::string linux = LinuxBitmap(c.name, c.bytes);
    EXPECT_TRUE(windows == linux) << "sizes " << windows.size() << " and " << linux.size();
    if (c.bit_count == 0) {
      EXPECT_EQ(windows.size(), 0u);
    } else {
      ASSERT_GE(windows.size(), 54u);
      EXPECT_EQ(windows.substr(0, 2), "BM");
      EXPECT_EQ(static_cast<unsigned char>(windows[28]), c.bit_count);
    }
  }
}

// PNG and WebP through the same libspng, libwebp and zlib in both builds: the same bytes.
TEST(WineWallpaper, PngAndWebpGiveTheLinuxBuildsBitmap) {
  using wallpaper::testing::Convert;
  using wallpaper::testing::ShellOutput;
  const std::string colour = Convert("-size 61x37 plasma:fractal -seed 5", "in.png");
  const std::string alpha =
      Convert("-size 61x37 gradient:red-blue -alpha set -channel A -fx i/w +channel", "in.png");
  const auto webp = [](const std::string& options, const std::string& png) {
    return ShellOutput("cwebp " + options +
                           " '%/in.png' -o '%/out.webp' >/dev/null 2>&1 && "
                           "cat '%/out.webp'",
                       {{"in.png", png}});
  };
  struct Case {
    const char* name;
    std::string bytes;
    int bit_count;  // 0: an empty file
  } cases[] = {
      {"rgb.png", colour, 24},
      {"rgba16.png",
       Convert("-size 61x37 gradient:red-blue -alpha set -channel A -fx i/w +channel -depth 16 "
               "-define png:bit-depth=16",
               "in.png"),
       24},
      {"palette.png",
       Convert("-size 61x37 plasma:fractal -seed 5 -colors 50 -interlace PNG", "in.png"), 24},
      {"grey16.png",
       Convert("-size 61x37 gradient: -colorspace Gray -depth 16 -define png:bit-depth=16",
               "in.png"),
       24},
      {"lossy.webp", webp("-q 75", colour), 24},
      {"lossless-alpha.webp", webp("-lossless", alpha), 24},
      {"cut.png", colour.substr(0, colour.size() / 2), 0},
  };
  const std::string settings = "[Images]\nExtensions=png webp\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string windows = WindowsBitmap(c.name, c.bytes, settings);
    const std::string linux = LinuxBitmap(c.name, c.bytes, settings);
    EXPECT_TRUE(windows == linux) << "sizes " << windows.size() << " and " << linux.size();
    if (c.bit_count == 0) {
      EXPECT_EQ(windows.size(), 0u);
    } else {
      ASSERT_GE(windows.size(), 54u);
      EXPECT_EQ(static_cast<unsigned char>(windows[28]), c.bit_count);
    }
  }
}

// HEIF, AVIF and JPEG XL through the same libheif, libde265, dav1d and libjxl (the Windows
// build's highway without SIMD, both builds' floating point SSE2's): the same bytes. Without
// libheif.dll beside it the program still runs: a HEIF picture is then an invalid one.
TEST(WineWallpaper, HeifAvifAndJpegXlGiveTheLinuxBuildsBitmap) {
  using wallpaper::testing::Convert;
  using wallpaper::testing::ShellOutput;
  const auto png = [](const std::string& picture, int colour_type, int depth) {
    return Convert(picture + " -depth " + std::to_string(depth) +
                       " -define png:color-type=" + std::to_string(colour_type) +
                       " -define png:bit-depth=" + std::to_string(depth),
                   "in.png");
  };
  const std::string colour = png("-size 61x37 plasma:fractal -seed 5", 2, 8);
  const std::string deep = png("-size 61x37 gradient:red-blue -swirl 90", 2, 16);
  const std::string alpha =
      png("-size 61x37 gradient:red-blue -alpha set -channel A -fx i/w +channel", 6, 8);
  const auto encoded = [](const std::string& command, const std::string& extension,
                          const std::string& in, const std::string& more = "") {
    return ShellOutput(command + " >/dev/null 2>&1 && cat '%/out." + extension + "'",
                       {{"in.png", in}, {"more.png", more}});
  };
  const std::string heic = encoded("heif-enc -q 70 '%/in.png' -o '%/out.heic'", "heic", colour);
  const std::string jxl = encoded("cjxl '%/in.png' '%/out.jxl'", "jxl", colour);
  struct Case {
    const char* name;
    std::string bytes;
    int bit_count;  // 0: an empty file
  } cases[] = {
      {"photo.heic", heic, 24},
      {"10-bit.heic", encoded("heif-enc -b 10 '%/in.png' -o '%/out.heic'", "heic", deep), 24},
      {"alpha.heif", encoded("heif-enc '%/in.png' -o '%/out.heif'", "heif", alpha), 24},
      {"grid.heic",
       wallpaper::testing::GridHeic("-size 128x128 gradient:red-blue -swirl 120", 2, 2, 120, 100),
       24},
      {"picture.avif", encoded("avifenc '%/in.png' '%/out.avif'", "avif", colour), 24},
      {"10-bit alpha.avif", encoded("avifenc -d 10 '%/in.png' '%/out.avif'", "avif", alpha), 24},
      {"turned.avif", encoded("avifenc --irot 1 --imir 1 '%/in.png' '%/out.avif'", "avif", colour),
       24},
      {"lossy.jxl", jxl, 24},
      // Large enough for the SIMD code of a CPU to round otherwise in places: both builds run
      // libjxl's portable code.
      {"lossy 400 x 300.jxl",
       encoded("cjxl -d 2 '%/in.png' '%/out.jxl'", "jxl",
               png("-size 400x300 plasma:fractal -seed 9 -blur 0x1", 2, 8)),
       24},
      {"lossless alpha.jxl", encoded("cjxl -d 0 '%/in.png' '%/out.jxl'", "jxl", alpha), 24},
      {"16-bit.jxl", encoded("cjxl '%/in.png' '%/out.jxl'", "jxl", deep), 24},
      {"animation.jxl",
       encoded("convert -delay 10 '%/in.png' '%/more.png' '%/in.gif' && "
               "cjxl '%/in.gif' '%/out.jxl'",
               "jxl", colour, alpha),
       24},
      {"cut.heic", heic.substr(0, heic.size() / 2), 0},
      {"cut.jxl", jxl.substr(0, jxl.size() / 2), 0},
  };
  const std::string settings = "[Images]\nExtensions=heic heif avif jxl\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string windows = WindowsBitmap(c.name, c.bytes, settings, true);
    const std::string linux = LinuxBitmap(c.name, c.bytes, settings);
    EXPECT_TRUE(windows == linux) << "sizes " << windows.size() << " and " << linux.size();
    if (c.bit_count == 0) {
      EXPECT_EQ(windows.size(), 0u);
    } else {
      ASSERT_GE(windows.size(), 54u);
      EXPECT_EQ(static_cast<unsigned char>(windows[28]), c.bit_count);
    }
  }
  EXPECT_EQ(WindowsBitmap("photo.heic", heic, settings, false), "");
  EXPECT_EQ(WindowsBitmap("lossy.jxl", jxl, settings, false),
            LinuxBitmap("lossy.jxl", jxl, settings));
}

// Sub-folders through FindFirstFileA, each folder once (its volume and file index), hidden
// ones left out; the round kept in Solvane.shown under the settings' mutex.
TEST(WineChoice, SubfoldersAndNoRepeat) {
  WineBox box;
  const fs::path images = box.dir() / "images";
  const std::vector<std::string> pictures = {"top.bmp", "a/one.bmp", "a/b/two.bmp", "c/three.bmp"};
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    fs::create_directories((images / pictures[i]).parent_path());
    std::string bmp = SmallBmp();
    bmp[60] = static_cast<char>('0' + i);
    WriteFile(images / pictures[i], bmp);
  }
  fs::create_directories(images / ".hidden");  // Wine reports dot names as hidden
  WriteFile(images / ".hidden" / "no.bmp", SmallBmp());
  fs::create_directory_symlink("../..", images / "a" / "b" / "loop");  // back to images
  WriteFile(box.ini(), "[Images]\nSubfolders=1\nNoRepeat=1\n");
  for (std::size_t run = 0; run < pictures.size(); ++run) {
    e2e::Result r = box.Run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  const std::string state = ReadFile(box.dir() / "Solvane.shown");
  std::set<std::string> shown;
  for (std::size_t at = state.find('\n') + 1; at < state.size(); at = state.find('\n', at) + 1) {
    shown.insert(state.substr(at, state.find('\n', at) - at));
  }
  std::set<std::string> expected;
  for (std::string p : pictures) {
    for (char& c : p) {
      if (c == '/') c = '\\';
    }
    expected.insert(p);
  }
  EXPECT_EQ(shown, expected);
}

// Runs at the same time take turns over the round: 8 at once over 8 pictures show each once.
TEST(WineChoice, NoRepeatRunsAtOnceShowEachPictureOnce) {
  WineBox box;
  const fs::path images = box.dir() / "images";
  fs::create_directory(images);
  std::set<std::string> pictures;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "p" + std::to_string(i) + ".bmp";
    WriteFile(images / name, SmallBmp());
    pictures.insert(name);
  }
  WriteFile(box.ini(), "[Images]\nNoRepeat=1\n");
  std::vector<e2e::Result> results(8);
  std::vector<std::thread> runs;
  for (int i = 0; i < 8; ++i) {
    const fs::path scratch = box.dir().parent_path() / ("scratch" + std::to_string(i));
    fs::create_directory(scratch);
    runs.emplace_back([&box, &results, i, scratch] {
      results[i] =
          Spawn({"wine", box.exe().string()}, box.dir().parent_path() / "elsewhere", scratch, {});
    });
  }
  for (std::thread& t : runs) t.join();
  for (const e2e::Result& r : results) EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string state = ReadFile(box.dir() / "Solvane.shown");
  std::vector<std::string> lines;
  for (std::size_t at = state.find('\n') + 1; at < state.size(); at = state.find('\n', at) + 1) {
    lines.push_back(state.substr(at, state.find('\n', at) - at));
  }
  EXPECT_EQ(lines.size(), 8u);
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), pictures);
}

TEST(WineChoice, OneOfThePlainCandidatesOfARealFolder) {
  // Three BMP files that are written back byte for byte, among entries that are no candidates.
  const std::string base = SmallBmp();
  auto variant = [&base](char mark) {
    std::string b = base;
    b[60] = mark;
    return b;
  };
  WineBox box;
  const fs::path images = box.dir() / "images";
  fs::create_directory(images);
  const std::map<std::string, std::string> candidates{
      {"a.bmp", variant('a')}, {"B.BMP", variant('b')}, {"c.Bmp", variant('c')}};
  for (const auto& [name, bytes] : candidates) WriteFile(images / name, bytes);
  WriteFile(images / ".hidden.bmp", variant('h'));  // Wine reports dot files as hidden
  WriteFile(images / "x.gif", variant('g'));
  fs::create_directory(images / "sub.bmp");
  WriteFile(images / "sub.bmp" / "in.bmp", variant('s'));
  for (int run = 0; run < 6; ++run) {
    e2e::Result r = box.Run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string bitmap = ReadFile(box.dir() / "Solvane Wallpaper.bmp");
    bool known = false;
    for (const auto& entry : candidates) known = known || bitmap == entry.second;
    EXPECT_TRUE(known) << "the bitmap is none of the candidates";
  }
}

struct RegValue {
  std::string type;
  std::string data;
  friend bool operator==(const RegValue&, const RegValue&) = default;
};

std::ostream& operator<<(std::ostream& os, const RegValue& v) {
  return os << v.type << " \"" << v.data << "\"";
}

// A value of HKEY_CURRENT_USER\Control Panel\Desktop as `wine reg query` shows it.
std::optional<RegValue> DesktopValue(const std::string& name) {
  WineBox scratch;
  e2e::Result r = Spawn({"wine", "reg", "query", "HKCU\\Control Panel\\Desktop", "/v", name},
                        scratch.dir(), scratch.dir(), {});
  if (r.exit_code != 0) return std::nullopt;
  // "    <name>    <type>    <data>"
  const std::string sep = "    ";
  std::size_t at = 0;
  while (at < r.out.size()) {
    std::size_t end = r.out.find('\n', at);
    std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? r.out.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(sep + name + sep, 0) != 0) continue;
    std::string rest = line.substr(sep.size() * 2 + name.size());
    std::size_t cut = rest.find(sep);
    if (cut == std::string::npos) return RegValue{rest, ""};
    return RegValue{rest.substr(0, cut), rest.substr(cut + sep.size())};
  }
  return std::nullopt;
}

TEST(WineWallpaper, FailedBitmapEndsWithExitCode217BeforeTheRegistry) {
  struct Case {
    const char* name;
    std::string save_file;  // "%" stands for the executable folder
    const char* image;      // the only picture in the image folder
    std::string image_bytes;
    void (*setup)(const fs::path& dir);
  } cases[] = {
      {"folder missing", "%missing\\w.bmp", "a.bmp", SmallBmp(), [](const fs::path&) {}},
      {"a folder in its place", "%w.bmp", "a.bmp", SmallBmp(),
       [](const fs::path& d) { fs::create_directory(d / "w.bmp"); }},
      {"read-only file", "%w.bmp", "a.bmp", SmallBmp(),
       [](const fs::path& d) {
         WriteFile(d / "w.bmp", "old");
         fs::permissions(d / "w.bmp", fs::perms::owner_read | fs::perms::group_read);
       }},
      {"JPEG of 0 bytes: decoding fails", "%w.bmp", "empty.jpg", "",
       [](const fs::path& d) { WriteFile(d / "w.bmp", "old"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<RegValue> wallpaper_before = DesktopValue("Wallpaper");
    WineBox box;
    fs::create_directory(box.dir() / "images");
    WriteFile(box.dir() / "images" / c.image, c.image_bytes);
    c.setup(box.dir());
    std::string save_file = c.save_file;
    save_file.replace(0, 1, box.folder());
    const std::string ini = IniText(save_file, box.folder() + "images", "0", "0");
    WriteFile(box.ini(), ini);
    e2e::Result r = box.Run();
    EXPECT_EQ(r.exit_code, 217);
    EXPECT_EQ(ReadFile(box.ini()), ini);
    if (fs::is_regular_file(box.dir() / "w.bmp")) {
      EXPECT_EQ(ReadFile(box.dir() / "w.bmp"), "old");
    }
    EXPECT_EQ(DesktopValue("Wallpaper"), wallpaper_before);
    // No new file is left beside the target.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(box.dir())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{"Solvane.ini", "images", "solvane.exe"};
    if (fs::exists(box.dir() / "w.bmp")) expected.push_back("w.bmp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
}

// A SaveFile that may be written but not replaced gets the new bitmap in place: one within a few
// characters of MAX_PATH, where the new file's name (9 characters longer) no longer fits, and
// one in a folder that grants no write access. Wine refuses a new file there only to a user
// who is not root; root's run replaces the file as usual, with the same outcome.
TEST(WineWallpaper, SaveFileThatCannotBeReplacedGetsTheNewBitmap) {
  constexpr std::size_t kMaxPath = 260;
  struct Case {
    const char* name;
    bool read_only_folder;
    std::size_t length;  // of SaveFile's Windows path; 0: a short one
  } cases[] = {
      {"4 characters short of MAX_PATH", false, kMaxPath - 4},
      {"1 character short of MAX_PATH", false, kMaxPath - 1},
      {"read-only folder", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WineBox box;
    fs::create_directory(box.dir() / "images");
    WriteFile(box.dir() / "images" / "a.bmp", SmallBmp());
    const fs::path folder = box.dir() / std::string(c.length == 0 ? 6 : 100, 'f');
    fs::create_directory(folder);
    std::string name = "w.bmp";
    if (c.length != 0) {
      name = std::string(c.length - WineBox::WindowsPath(folder).size() - 5, 'w') + ".bmp";
    }
    const fs::path save = folder / name;
    if (c.length != 0) {
      ASSERT_EQ(WineBox::WindowsPath(save).size(), c.length);
    }
    WriteFile(save, "the previous wallpaper");
    if (c.read_only_folder) {
      fs::permissions(folder,
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    }
    WriteFile(box.ini(), IniText(WineBox::WindowsPath(save), box.folder() + "images", "0", "0"));
    e2e::Result r = box.Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(save), SmallBmp());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{name});
  }
}

TEST(WineDesktop, RunRecordsTileWallpaperAndWallpaperAsText) {
  struct Case {
    const char* tile_wall;
    const char* apply;
  } cases[] = {{"0", "0"}, {"1", "1"}, {"centre, please", "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tile_wall);
    WineBox box;
    fs::create_directory(box.dir() / "images");
    WriteFile(box.dir() / "images" / "a.bmp", SmallBmp());
    const std::string save_file = box.folder() + "Solvane Wallpaper.bmp";
    WriteFile(box.ini(), IniText(save_file, box.folder() + "images", c.tile_wall, c.apply));
    e2e::Result r = box.Run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(box.dir() / "Solvane Wallpaper.bmp"), SmallBmp());
    EXPECT_EQ(DesktopValue("TileWallpaper"), (RegValue{"REG_SZ", c.tile_wall}));
    EXPECT_EQ(DesktopValue("Wallpaper"), (RegValue{"REG_SZ", save_file}));
  }
}

// Each Style's three values, as Windows reads them; without a Style, WallpaperStyle is left as
// it was.
TEST(WineDesktop, StyleRecordsTileWallpaperWallpaperAndWallpaperStyle) {
  struct Case {
    const char* style;
    const char* tile;
    const char* wallpaper_style;  // nullptr: the value from before
  } cases[] = {
      {"center", "0", "0"},  {"Centre", "0", "0"}, {"tile", "1", "0"},
      {"stretch", "0", "2"}, {"fit", "0", "6"},    {"FILL", "0", "10"},
      {" span", "0", "22"},  {"", "1", nullptr},   {"zoom", "1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    WineBox scratch;
    ASSERT_EQ(Spawn({"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "WallpaperStyle",
                     "/t", "REG_SZ", "/d", "7", "/f"},
                    scratch.dir(), scratch.dir(), {})
                  .exit_code,
              0);
    WineBox box;
    fs::create_directory(box.dir() / "images");
    WriteFile(box.dir() / "images" / "a.bmp", SmallBmp());
    const std::string save_file = box.folder() + "Solvane Wallpaper.bmp";
    const std::string ini =
        IniText(save_file, box.folder() + "images", "1", "0") + "Style=" + c.style + "\n";
    WriteFile(box.ini(), ini);
    e2e::Result r = box.Run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(DesktopValue("TileWallpaper"), (RegValue{"REG_SZ", c.tile}));
    EXPECT_EQ(DesktopValue("Wallpaper"), (RegValue{"REG_SZ", save_file}));
    EXPECT_EQ(DesktopValue("WallpaperStyle"),
              (RegValue{"REG_SZ", c.wallpaper_style ? c.wallpaper_style : "7"}));
  }
}

// Wine has no desktop wallpaper object (CLSID_DesktopWallpaper is not registered), so a run
// with PerMonitor gives one picture, as without it: SaveFile alone, the desktop settings
// naming it, the settings file as it was.
TEST(WineDesktop, PerMonitorWithoutADesktopWallpaperObjectGivesOnePicture) {
  for (const char* apply : {"0", "1"}) {
    SCOPED_TRACE(apply);
    WineBox box;
    fs::create_directory(box.dir() / "images");
    std::set<std::string> candidates;
    for (char variant : {'a', 'b', 'c'}) {
      std::string bmp = SmallBmp();
      bmp[60] = variant;
      WriteFile(box.dir() / "images" / (std::string(1, variant) + ".bmp"), bmp);
      candidates.insert(bmp);
    }
    const std::string save_file = box.folder() + "Solvane Wallpaper.bmp";
    const std::string ini =
        IniText(save_file, box.folder() + "images", "0", apply) + "Style=fill\r\nPerMonitor=1\r\n";
    WriteFile(box.ini(), ini);
    e2e::Result r = box.Run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(box.ini()), ini);
    EXPECT_TRUE(candidates.contains(ReadFile(box.dir() / "Solvane Wallpaper.bmp")));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(box.dir())) {
      names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"Solvane.ini", "Solvane Wallpaper.bmp", "images",
                                            "solvane.exe"}));
    EXPECT_EQ(DesktopValue("TileWallpaper"), (RegValue{"REG_SZ", "0"}));
    EXPECT_EQ(DesktopValue("Wallpaper"), (RegValue{"REG_SZ", save_file}));
    EXPECT_EQ(DesktopValue("WallpaperStyle"), (RegValue{"REG_SZ", "10"}));
  }
}

// The tests' desktop wallpaper object (fake_desktop_wallpaper.dll, in SOLVANE_FAKE_WALLPAPER_DLL)
// registered in the prefix while this lives, as Windows 8 and later have one. Wine looks up
// classes under HKEY_LOCAL_MACHINE only.
class ServedDesktopWallpaper {
 public:
  ServedDesktopWallpaper() {
    const std::string dll = WineBox::WindowsPath(RequiredEnv("SOLVANE_FAKE_WALLPAPER_DLL"));
    Reg({"add", std::string(kKey) + "\\InprocServer32", "/ve", "/d", dll, "/f"});
    Reg({"add", std::string(kKey) + "\\InprocServer32", "/v", "ThreadingModel", "/d", "Apartment",
         "/f"});
  }
  ~ServedDesktopWallpaper() { Reg({"delete", kKey, "/f"}); }
  ServedDesktopWallpaper(const ServedDesktopWallpaper&) = delete;
  ServedDesktopWallpaper& operator=(const ServedDesktopWallpaper&) = delete;

 private:
  static constexpr char kKey[] =
      "HKLM\\Software\\Classes\\CLSID\\{C2CF3110-460E-4FC1-B9D0-8A1C0C9CC4BD}";
  static void Reg(std::vector<std::string> args) {
    args.insert(args.begin(), {"wine", "reg"});
    WineBox scratch;
    e2e::Result r = Spawn(args, scratch.dir(), scratch.dir(), {});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  }
};

// Where there is a desktop wallpaper object, each monitor it tells of gets a picture of its own,
// in their order: SaveFile the first, "Solvane Wallpaper 2.bmp" and on beside it; the desktop
// settings name SaveFile; with Apply the position is set once, then each monitor's picture.
TEST(WineDesktop, PerMonitorWithADesktopWallpaperObjectGivesEachMonitorItsPicture) {
  ServedDesktopWallpaper served;
  struct Case {
    const char* what;
    std::string monitors;            // as the object tells them: "path|left|top|right|bottom;..."
    std::vector<std::string> order;  // the paths in the monitors' order
    int pictures;
    const char* apply;
  } cases[] = {
      {"two, the right one told first",
       "\\\\?\\DISPLAY#R|1920|0|2944|768;\\\\?\\DISPLAY#L|0|0|1920|1080",
       {"\\\\?\\DISPLAY#L", "\\\\?\\DISPLAY#R"},
       3,
       "1"},
      {"three monitors, two pictures",
       "\\\\?\\DISPLAY#B|800|0|1600|600;\\\\?\\DISPLAY#C|1600|0|2400|600;"
       "\\\\?\\DISPLAY#A|0|0|800|600",
       {"\\\\?\\DISPLAY#A", "\\\\?\\DISPLAY#B", "\\\\?\\DISPLAY#C"},
       2,
       "1"},
      {"without Apply, recorded only",
       "\\\\?\\DISPLAY#R|1920|0|2944|768;\\\\?\\DISPLAY#L|0|0|1920|1080",
       {"\\\\?\\DISPLAY#L", "\\\\?\\DISPLAY#R"},
       3,
       "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WineBox box;
    fs::create_directory(box.dir() / "images");
    std::set<std::string> candidates;
    for (int i = 0; i < c.pictures; ++i) {
      std::string bmp = SmallBmp();
      bmp[60] = static_cast<char>('a' + i);
      WriteFile(box.dir() / "images" / (std::string(1, bmp[60]) + ".bmp"), bmp);
      candidates.insert(bmp);
    }
    const std::string save_file = box.folder() + "Solvane Wallpaper.bmp";
    const std::string ini =
        IniText(save_file, box.folder() + "images", "0", c.apply) + "Style=fit\r\nPerMonitor=1\r\n";
    WriteFile(box.ini(), ini);
    const fs::path log = box.dir().parent_path() / "calls.log";
    e2e::Result r = box.Run({{"SOLVANE_FAKE_MONITORS", c.monitors},
                             {"SOLVANE_FAKE_WALLPAPER_LOG", WineBox::WindowsPath(log)}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(box.ini()), ini);
    std::string calls = "SetPosition 3\n";  // fit
    std::set<std::string> shown;
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      const std::string name =
          i == 0 ? "Solvane Wallpaper.bmp" : "Solvane Wallpaper " + std::to_string(i + 1) + ".bmp";
      const std::string bitmap = ReadFile(box.dir() / name);
      EXPECT_TRUE(candidates.contains(bitmap)) << name;
      shown.insert(bitmap);
      calls += "SetWallpaper " + c.order[i] + "|" + box.folder() + name + "\n";
    }
    EXPECT_EQ(shown.size(), std::min<std::size_t>(c.order.size(), candidates.size()));
    EXPECT_FALSE(fs::exists(box.dir() /
                            ("Solvane Wallpaper " + std::to_string(c.order.size() + 1) + ".bmp")));
    EXPECT_EQ(DesktopValue("Wallpaper"), (RegValue{"REG_SZ", save_file}));
    EXPECT_EQ(DesktopValue("WallpaperStyle"), (RegValue{"REG_SZ", "6"}));
    if (c.apply[0] == '1') {
      EXPECT_EQ(ReadFile(log), calls);
    } else {
      EXPECT_FALSE(fs::exists(log)) << ReadFile(log);
    }
  }
}

TEST(WineDesktop, NoCandidateLeavesTheDesktopSettingsAlone) {
  WineBox first;
  fs::create_directory(first.dir() / "images");
  WriteFile(first.dir() / "images" / "a.bmp", SmallBmp());
  ASSERT_EQ(first.Run().exit_code, 0);
  const std::optional<RegValue> before = DesktopValue("Wallpaper");
  ASSERT_TRUE(before.has_value());

  WineBox box;
  fs::create_directory(box.dir() / "images");
  ASSERT_EQ(box.Run().exit_code, 0);
  EXPECT_EQ(DesktopValue("Wallpaper"), before);
}

// The release zip as a Windows user meets it: unpacked into a folder with a blank in its name,
// install.cmd and uninstall.cmd run by cmd.exe in a Wine prefix of the test's own, whose user
// name has blanks and letters outside ASCII (its profile folder is C:\users\<name>).
// A Wine prefix of its own for the user named, made fresh (C:\users\<user> its profile).
class WinePrefix {
 public:
  explicit WinePrefix(const std::string& user) : user_(user) {
    env_ = {{"WINEPREFIX", (root_ / "prefix").string()},
            {"USER", user},
            {"LANG", "C.UTF-8"},
            {"LC_ALL", "C.UTF-8"}};
    e2e::Result boot = Wine({"wineboot", "--init"});
    if (boot.exit_code != 0) throw std::runtime_error("wineboot failed: " + boot.err);
    Wine({"wineserver", "--wait"});
  }
  // The prefix's own server, which the runs started.
  ~WinePrefix() { Wine({"wineserver", "--kill"}); }
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  const platform::testing::TempDir& root() const { return root_; }
  e2e::Result Wine(const std::vector<std::string>& args, const fs::path& cwd = {}) const {
    return Spawn(args, cwd.empty() ? root_.path() : cwd, root_.path(), env_);
  }
  // The user's profile folder, C:\users\<user>.
  fs::path Profile() const { return root_ / "prefix/drive_c/users" / user_; }
  // A value under HKEY_CURRENT_USER as reg.exe shows it, or nothing.
  std::optional<RegValue> Value(const std::string& key, const std::string& name) const {
    e2e::Result r = Wine({"wine", "reg", "query", "HKCU\\" + key, "/v", name});
    if (r.exit_code != 0) return std::nullopt;
    const std::string mark = "    " + name + "    ";
    const auto at = r.out.find(mark);
    if (at == std::string::npos) return std::nullopt;
    const auto type_end = r.out.find("    ", at + mark.size());
    const auto end = r.out.find_first_of("\r\n", at);
    if (type_end == std::string::npos || type_end > end) return std::nullopt;
    return RegValue{r.out.substr(at + mark.size(), type_end - at - mark.size()),
                    r.out.substr(type_end + 4, end - type_end - 4)};
  }
  // The Run value's text as reg.exe shows it, or nothing.
  std::optional<std::string> RunValue() const {
    auto v = Value(R"(Software\Microsoft\Windows\CurrentVersion\Run)", "Solvane");
    if (!v) return std::nullopt;
    return v->data;
  }

 private:
  platform::testing::TempDir root_{"solvane-wine-release"};
  std::string user_;
  std::map<std::string, std::string> env_;
};

// The release zip unpacked into folder (made), its folder returned.
fs::path UnpackZip(const WinePrefix& prefix, const fs::path& folder) {
  const fs::path zip = RequiredEnv("SOLVANE_WINDOWS_ZIP");
  fs::create_directories(folder);
  EXPECT_EQ(prefix.Wine({"cmake", "-E", "tar", "xf", zip.string()}, folder).exit_code, 0);
  return folder / zip.stem();
}

// Every file and folder under dir, by its path relative to dir, in order.
std::vector<std::string> Tree(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    names.push_back(fs::relative(e.path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class WineReleaseTest : public ::testing::Test {
 protected:
  e2e::Result Wine(const std::vector<std::string>& args, const fs::path& cwd = {}) const {
    return prefix_.Wine(args, cwd);
  }
  // The user's folder for programs: %LOCALAPPDATA%\Solvane.
  fs::path Installed() const { return prefix_.Profile() / "AppData/Local/Solvane"; }
  std::optional<std::string> RunValue() const { return prefix_.RunValue(); }

  WinePrefix prefix_{"Jürgen Müller"};
  const platform::testing::TempDir& root_ = prefix_.root();
};

TEST_F(WineReleaseTest, ZipInstallsForTheUserAndUninstalls) {
  const fs::path zip = RequiredEnv("SOLVANE_WINDOWS_ZIP");
  const fs::path unpacked = root_ / "My Downloads";
  fs::create_directories(unpacked);
  ASSERT_EQ(Wine({"cmake", "-E", "tar", "xf", zip.string()}, unpacked).exit_code, 0);
  const std::string name = zip.stem().string();
  EXPECT_TRUE(name.starts_with("solvane-") && name.ends_with("-windows-x86")) << name;
  const fs::path folder = unpacked / name;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"LICENSE.txt", "NOTICE.txt", "README.txt", "docs",
                                             "install.cmd", "libde265.dll", "libheif.dll",
                                             "solvane.exe", "uninstall.cmd"}));
  // The guides, each docs/<name>.md of the sources as docs\<name>.txt.
  std::vector<std::string> texts{"README.txt", "install.cmd", "uninstall.cmd", "NOTICE.txt"};
  std::vector<std::string> guides;
  for (const auto& e : fs::directory_iterator(fs::path(SOLVANE_SOURCE_DIR) / "docs")) {
    if (e.path().extension() == ".md") guides.push_back(e.path().stem().string() + ".txt");
  }
  std::vector<std::string> shipped;
  for (const auto& e : fs::directory_iterator(folder / "docs")) {
    shipped.push_back(e.path().filename());
  }
  std::sort(guides.begin(), guides.end());
  std::sort(shipped.begin(), shipped.end());
  ASSERT_FALSE(guides.empty());
  EXPECT_EQ(shipped, guides);
  for (const std::string& guide : guides) texts.push_back("docs/" + guide);
  // Text for Windows: every line ends in CRLF; the README's heading names the version.
  for (const std::string& text : texts) {
    const std::string bytes = ReadFile(folder / text);
    for (std::size_t at = bytes.find('\n'); at != std::string::npos;
         at = bytes.find('\n', at + 1)) {
      ASSERT_TRUE(at > 0 && bytes[at - 1] == '\r') << text << " has a bare LF at " << at;
    }
  }
  const std::string version = name.substr(8, name.size() - 8 - 12);
  EXPECT_TRUE(ReadFile(folder / "README.txt").starts_with("# Solvane " + version + "\r\n"));
  // The links of the README and the guides lead to the guides by their names in the zip.
  std::vector<std::string> broken = e2e::BrokenLinks(folder / "README.txt");
  for (const std::string& guide : guides) {
    for (std::string& link : e2e::BrokenLinks(folder / "docs" / guide)) broken.push_back(link);
  }
  EXPECT_EQ(broken, std::vector<std::string>{});
  EXPECT_NE(ReadFile(folder / "README.txt").find("](docs/settings.txt)"), std::string::npos);

  // /every takes whole minutes as schtasks does (leading zeros too); anything else installs
  // nothing.
  for (const char* every : {"0", "000", "1440", "01440", "99999999999", "x", "3m", "-5", "3 0"}) {
    e2e::Result refused = Wine({"wine", "cmd", "/c", "install.cmd", "/every", every}, folder);
    EXPECT_EQ(refused.exit_code, 2) << every << "\n" << refused.out << refused.err;
    EXPECT_NE(refused.err.find("/every takes a number of minutes"), std::string::npos)
        << refused.err;
  }
  EXPECT_FALSE(fs::exists(Installed()));
  EXPECT_EQ(RunValue(), std::nullopt);

  // /every: Wine's schtasks takes no /sc (its /create reads only /xml), so under Wine the
  // install reports the refused task and keeps the logon start; Windows makes the task.
  e2e::Result r = Wine({"wine", "cmd", "/c", "install.cmd", "/every", "030"}, folder);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const bool scheduled = r.out.find("scheduled  every 30 minutes") != std::string::npos;
  if (!scheduled) {
    EXPECT_NE(r.err.find("warning: Task Scheduler refused the task \"Solvane\" every 30 minutes"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("scheduled  none: Task Scheduler refused"), std::string::npos) << r.out;
  }
  for (const char* file : {"solvane.exe", "libheif.dll", "libde265.dll"}) {
    EXPECT_EQ(ReadFile(Installed() / file), ReadFile(folder / file)) << file;
  }
  EXPECT_TRUE(fs::is_directory(Installed() / "images"));
  // The first run wrote the settings file, its paths in the ANSI code page (1252: ü is FC).
  const std::string windows_folder = "C:\\users\\J\xFCrgen M\xFCller\\AppData\\Local\\Solvane\\";
  EXPECT_EQ(ReadFile(Installed() / "Solvane.ini"),
            IniText(windows_folder + "Solvane Wallpaper.bmp", windows_folder + "images", "0", "0"));
  // The Run value: the quoted path (reg.exe shows it in the console's code page 437: ü is 81).
  EXPECT_EQ(RunValue(), "\"C:\\users\\J\x81rgen M\x81ller\\AppData\\Local\\Solvane\\solvane.exe\"");

  // A re-install keeps the settings file and the pictures, and runs nothing.
  const std::string picture = bmp::testing::Bmp24(3, 2, [](int, int) { return 0x336699u; });
  WriteFile(Installed() / "images/a.bmp", picture);
  WriteFile(Installed() / "Solvane.ini", "[Images]\r\nApply=0\r\n");
  r = Wine({"wine", "cmd", "/c", "install.cmd"}, folder);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(Installed() / "Solvane.ini"), "[Images]\r\nApply=0\r\n");
  EXPECT_FALSE(fs::exists(Installed() / "Solvane Wallpaper.bmp"));

  // The program the logon starts, started by hand.
  fs::remove(Installed() / "Solvane.ini");
  r = Wine({"wine", (Installed() / "solvane.exe").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(ReadFile(Installed() / "Solvane Wallpaper.bmp").starts_with("BM"));

  // The uninstall takes everything but the pictures: also what NoRepeat and PerMonitor leave,
  // and the new files of runs stopped half-way, by their exact names ("NAME.0123ABCD").
  for (const char* made :
       {"Solvane.shown", "Solvane.bitmaps", "Solvane.bitmaps.0A1B2C3D", "Solvane Wallpaper 2.bmp",
        "Solvane Wallpaper 32.bmp", "Solvane Wallpaper.bmp.0A1B2C3D", "Solvane.shown.FFFFFFFF",
        "Solvane Wallpaper 7.bmp.12345678"}) {
    WriteFile(Installed() / made, "made");
  }
  // The user's own files that only look like the program's stay: no name goes by a wildcard.
  const std::vector<std::string> mine = {
      "Solvane Wallpaper 33.bmp",       "Solvane Wallpaper.bmp.0a1b2c3d",
      "Solvane Wallpaper.bmp.2025.bmp", "Solvane.ini.my-backup.txt",
      "Solvane.shown.123456789",        "SolvaneXWallpaper.bmp.00000000"};
  for (const std::string& f : mine) WriteFile(Installed() / f, "mine");
  r = Wine({"wine", "cmd", "/c", "uninstall.cmd"}, folder);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(RunValue(), std::nullopt);
  std::vector<std::string> left = mine;
  left.insert(left.end(), {"images", "images/a.bmp"});
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Tree(Installed()), left);
  for (const std::string& f : mine) EXPECT_EQ(ReadFile(Installed() / f), "mine") << f;
  EXPECT_EQ(ReadFile(Installed() / "images/a.bmp"), picture);
  EXPECT_NE(r.out.find("Kept "), std::string::npos) << r.out;

  // Without the pictures and those files, nothing of Solvane's is left.
  fs::remove(Installed() / "images/a.bmp");
  for (const std::string& f : mine) fs::remove(Installed() / f);
  ASSERT_EQ(Wine({"wine", "cmd", "/c", "install.cmd"}, folder).exit_code, 0);
  r = Wine({"wine", "cmd", "/c", "uninstall.cmd"}, folder);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(Installed()));
  EXPECT_EQ(RunValue(), std::nullopt);
}

// A user name and an unpacked folder with the characters cmd reads as its own: the Run value
// is the whole quoted path, nothing of it runs as a command, the messages show the paths whole,
// and the uninstall leaves nothing. (Wine's cmd itself drops a % and expands a !...! inside a
// value, so those two are not tried here.)
TEST(WineZipNames, UserAndFolderNamesWithCmdsOwnCharacters) {
  for (const std::string user : {"Tom & Jerry", "Q&A (1) ^x"}) {
    SCOPED_TRACE(user);
    WinePrefix prefix(user);
    const fs::path folder = UnpackZip(prefix, prefix.root() / "Down & (1) ^x");
    const fs::path installed = prefix.Profile() / "AppData/Local/Solvane";
    const std::string windows = "C:\\users\\" + user + "\\AppData\\Local\\Solvane";
    e2e::Result r = prefix.Wine({"wine", "cmd", "/c", "install.cmd"}, folder);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(prefix.RunValue(), "\"" + windows + "\\solvane.exe\"");
    EXPECT_NE(r.out.find("Installed Solvane for \"" + user + "\":"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("program    \"" + windows + "\\solvane.exe\""), std::string::npos)
        << r.out;
    EXPECT_EQ(Tree(installed), (std::vector<std::string>{"Solvane.ini", "images", "libde265.dll",
                                                          "libheif.dll", "solvane.exe"}));
    EXPECT_EQ(ReadFile(installed / "Solvane.ini"),
              IniText(windows + "\\Solvane Wallpaper.bmp", windows + "\\images", "0", "0"));

    r = prefix.Wine({"wine", "cmd", "/c", "uninstall.cmd"}, folder);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Removed \"" + windows + "\\solvane.exe\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Removed \"" + windows + "\""), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_EQ(prefix.RunValue(), std::nullopt);
  }
}

// What a shell link (.lnk) starts: the target's local path (from its LinkInfo, in the ANSI code
// page), and its working folder and arguments (UTF-16 in the file, given here as UTF-8).
struct Shortcut {
  std::string target;
  std::string working_folder;
  std::string arguments;
};

std::optional<Shortcut> ReadShortcut(const std::string& b) {
  const auto byte = [&](std::size_t at) -> std::uint32_t {
    return at < b.size() ? static_cast<unsigned char>(b[at]) : 0;
  };
  const auto u16 = [&](std::size_t at) { return byte(at) | byte(at + 1) << 8; };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const auto c_string = [&](std::size_t at) {
    const std::size_t end = b.find('\0', at);
    return at < b.size() && end != std::string::npos ? b.substr(at, end - at) : std::string();
  };
  if (b.size() < 76 || u32(0) != 76) return std::nullopt;
  const std::uint32_t flags = u32(20);
  std::size_t at = 76;
  if (flags & 0x1) at += 2 + u16(at);  // the target's item list
  Shortcut link;
  if (flags & 0x2) {  // LinkInfo: a local base path and a common suffix
    if (u32(at + 8) & 0x1) link.target = c_string(at + u32(at + 16)) + c_string(at + u32(at + 24));
    at += u32(at);
  }
  const auto text = [&]() {
    const std::size_t n = u16(at);
    at += 2;
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t c = (flags & 0x80) ? u16(at + 2 * i) : byte(at + i);
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    at += (flags & 0x80) ? 2 * n : n;
    while (!out.empty() && out.back() == '\0') out.pop_back();  // Wine counts the NUL too
    return out;
  };
  if (flags & 0x4) text();  // its description
  if (flags & 0x8) text();  // a relative path
  if (flags & 0x10) link.working_folder = text();
  if (flags & 0x20) link.arguments = text();
  return link;
}

// The setup as a Windows user meets it, in a fresh prefix whose user name has letters outside
// ASCII: a silent install (/S) of everything, a second one over it that keeps the user's files,
// and the silent uninstall, which leaves only the pictures.
TEST_F(WineReleaseTest, SetupInstallsSilentlyForTheUserAndUninstalls) {
  const fs::path setup = RequiredEnv("SOLVANE_WINDOWS_SETUP");
  const fs::path zip_folder = UnpackZip(prefix_, root_ / "zip");
  const std::string name = setup.stem().string();  // solvane-<version>-setup
  const std::string version = name.substr(8, name.size() - 8 - 6);
  const fs::path installed = prefix_.Profile() / "AppData/Local/Programs/Solvane";
  const std::string uninstall_key =
      R"(Software\Microsoft\Windows\CurrentVersion\Uninstall\Solvane)";
  // Paths as reg.exe shows them (the console's code page 437: ü is 81) and as the ANSI program
  // writes them (code page 1252: ü is FC).
  const std::string shown = "C:\\users\\J\x81rgen M\x81ller\\AppData\\Local\\Programs\\Solvane";
  const std::string ansi = "C:\\users\\J\xFCrgen M\xFCller\\AppData\\Local\\Programs\\Solvane";

  // /every takes what schtasks takes; anything else installs nothing and says so.
  e2e::Result r = Wine({"wine", setup.string(), "/S", "/every", "1440"});
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("error: /every takes a number of minutes from 1 to 1439"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(installed));

  // Wine's schtasks takes no /sc: the setup says so on its standard error and keeps the logon
  // start; Windows makes the task.
  r = Wine({"wine", setup.string(), "/S", "/every=030"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  if (!r.err.empty()) {
    EXPECT_EQ(r.err,
              "warning: Task Scheduler refused the task Solvane every 30 minutes: Solvane starts "
              "at each logon only.\r\n");
  }
  // The zip's files, the guides among them, and the setup's own.
  std::vector<std::string> files = Tree(zip_folder);
  std::erase_if(files, [](const std::string& f) { return f.ends_with(".cmd"); });
  std::vector<std::string> expected = files;
  expected.insert(expected.end(), {"Solvane.ini", "images", "uninstall.exe"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Tree(installed), expected);
  for (const std::string& file : files) {
    if (fs::is_regular_file(zip_folder / file)) {
      EXPECT_EQ(ReadFile(installed / file), ReadFile(zip_folder / file)) << file;
    }
  }
  // The first run wrote the settings file.
  EXPECT_EQ(ReadFile(installed / "Solvane.ini"),
            IniText(ansi + "\\Solvane Wallpaper.bmp", ansi + "\\images", "0", "0"));
  EXPECT_EQ(RunValue(), "\"" + shown + "\\solvane.exe\"");
  // Settings > Apps.
  const auto value = [&](const char* v) { return prefix_.Value(uninstall_key, v); };
  EXPECT_EQ(value("DisplayName"), (RegValue{"REG_SZ", "Solvane"}));
  EXPECT_EQ(value("DisplayVersion"), (RegValue{"REG_SZ", version}));
  EXPECT_EQ(value("Publisher"), (RegValue{"REG_SZ", "The Solvane developers"}));
  EXPECT_EQ(value("InstallLocation"), (RegValue{"REG_SZ", shown}));
  EXPECT_EQ(value("UninstallString"), (RegValue{"REG_SZ", "\"" + shown + "\\uninstall.exe\""}));
  EXPECT_EQ(value("QuietUninstallString"),
            (RegValue{"REG_SZ", "\"" + shown + "\\uninstall.exe\" /S"}));
  EXPECT_EQ(value("NoModify"), (RegValue{"REG_DWORD", "0x1"}));
  EXPECT_EQ(value("NoRepair"), (RegValue{"REG_DWORD", "0x1"}));
  const std::optional<RegValue> size = value("EstimatedSize");
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->type, "REG_DWORD");
  // In KiB: the program's size at least.
  EXPECT_GE(std::stoul(size->data, nullptr, 16), fs::file_size(installed / "solvane.exe") / 1024);

  // The Start menu's shortcut starts the program in its folder, which writes its settings file.
  const std::string menu = "AppData/Roaming/Microsoft/Windows/Start Menu/Programs";
  const fs::path lnk = prefix_.Profile() / menu / "Solvane - new wallpaper.lnk";
  const std::optional<Shortcut> link = ReadShortcut(ReadFile(lnk));
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->target, ansi + "\\solvane.exe");
  EXPECT_EQ(link->working_folder, "C:\\users\\Jürgen Müller\\AppData\\Local\\Programs\\Solvane");
  EXPECT_EQ(link->arguments, "");
  fs::remove(installed / "Solvane.ini");
  r = Wine({"wine", "start", "/wait",
            "C:\\users\\Jürgen Müller\\" + std::string("AppData\\Roaming\\Microsoft\\Windows\\") +
                "Start Menu\\Programs\\Solvane - new wallpaper.lnk"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // start does not wait for a shortcut's program: its settings file shows it ran.
  ASSERT_TRUE(e2e::WaitUntil([&] { return fs::exists(installed / "Solvane.ini"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(ReadFile(installed / "Solvane.ini"),
            IniText(ansi + "\\Solvane Wallpaper.bmp", ansi + "\\images", "0", "0"));

  // A second setup keeps the user's settings file and pictures, and runs nothing.
  const std::string picture = bmp::testing::Bmp24(3, 2, [](int, int) { return 0x336699u; });
  WriteFile(installed / "images/a.bmp", picture);
  WriteFile(installed / "Solvane.ini", "[Images]\r\nApply=0\r\n");
  r = Wine({"wine", setup.string(), "/S"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(installed / "Solvane.ini"), "[Images]\r\nApply=0\r\n");
  EXPECT_EQ(ReadFile(installed / "images/a.bmp"), picture);
  EXPECT_FALSE(fs::exists(installed / "Solvane Wallpaper.bmp"));

  // The program's own files, as runs make them: the bitmap, what NoRepeat has shown, another
  // monitor's bitmap, new files of a run stopped half-way.
  ASSERT_EQ(Wine({"wine", (installed / "solvane.exe").string()}).exit_code, 0);
  EXPECT_TRUE(fs::exists(installed / "Solvane Wallpaper.bmp"));
  for (const char* made :
       {"Solvane.shown", "Solvane.bitmaps", "Solvane.bitmaps.0A1B2C3D", "Solvane Wallpaper 2.bmp",
        "Solvane Wallpaper.bmp.0A1B2C3D", "Solvane Wallpaper 2.bmp.12345678"}) {
    WriteFile(installed / made, "made");
  }

  // The silent uninstall, as Settings > Apps runs QuietUninstallString. The uninstaller runs
  // on from a copy of itself, so that it can remove itself: the test waits for its end.
  r = Wine({"wine", (installed / "uninstall.exe").string(), "/S"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(e2e::WaitUntil(
      [&] { return !fs::exists(installed / "uninstall.exe") && !value("DisplayName"); },
      std::chrono::seconds(60)));
  EXPECT_EQ(Tree(installed), (std::vector<std::string>{"images", "images/a.bmp"}));
  EXPECT_EQ(ReadFile(installed / "images/a.bmp"), picture);
  EXPECT_EQ(RunValue(), std::nullopt);
  EXPECT_FALSE(fs::exists(lnk));
  for (const char* v : {"DisplayName", "UninstallString", "InstallLocation"}) {
    EXPECT_EQ(value(v), std::nullopt) << v;
  }
}

}  // namespace
