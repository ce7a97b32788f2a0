// Runs of the real executable under stress: many at once on one folder, writes that the system
// cuts short (a file size limit, a full disk), and pictures that declare more than they hold.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

#include "bmp/testing/bmp_builder.h"
#include "tests/e2e.h"
#include "wallpaper/testing/make_jpeg.h"
#include "wallpaper/testing/tiny_pictures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using e2e::IniText;
using e2e::ReadFile;
using e2e::WriteFile;

std::string SaveFile(const e2e::Sandbox& box) { return box.folder() + "Solvane Wallpaper.bmp"; }
fs::path Store(const fs::path& config) { return config / "solvane/registry.reg"; }

std::string DesktopStore(const std::string& tile_wall, const std::string& wallpaper) {
  return "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n\"TileWallpaper\"=\"" +
         tile_wall + "\"\r\n\"Wallpaper\"=\"" + wallpaper + "\"\r\n\r\n";
}

std::string Picture(int w, int h, std::uint32_t tint) {
  return bmp::testing::Bmp24(w, h, [tint](int x, int y) {
    return (static_cast<std::uint32_t>(x * 5 + y * 3) * 0x010203u) ^ tint;
  });
}

// The names in a folder, so that a test can tell no temporary file was left behind.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// n copies of the sandbox's executable, started at the same moment: each is forked first and
// waits on a pipe that is closed once all are there.
std::vector<e2e::Result> RunAtOnce(const e2e::Sandbox& box, int n) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    if (kv.starts_with("DISPLAY=") || kv.starts_with("XDG_CONFIG_HOME=") ||
        kv.starts_with("HOME=") || box.env.contains(kv.substr(0, kv.find('=')))) {
      continue;
    }
    env_strings.push_back(kv);
  }
  env_strings.push_back("HOME=" + box.home().string());
  for (const auto& [name, value] : box.env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string exe = box.exe().string();
  char* argv[] = {exe.data(), nullptr};
  const fs::path outputs = box.home() / "outputs";
  fs::create_directories(outputs);

  int gate[2];
  if (pipe(gate) != 0) throw std::runtime_error("pipe");
  std::vector<pid_t> children;
  for (int i = 0; i < n; ++i) {
    std::string out = (outputs / ("out" + std::to_string(i))).string();
    std::string err = (outputs / ("err" + std::to_string(i))).string();
    pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
      }
      FILE* o = std::freopen(out.c_str(), "w", stdout);
      FILE* e = std::freopen(err.c_str(), "w", stderr);
      if (o == nullptr || e == nullptr || chdir(box.home().c_str()) != 0) _exit(126);
      execve(exe.c_str(), argv, envp.data());
      _exit(127);
    }
    if (pid < 0) throw std::runtime_error("fork");
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);  // all of them go

  std::vector<e2e::Result> results(children.size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    waitpid(children[i], &status, 0);
    results[i].exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    results[i].out = ReadFile(outputs / ("out" + std::to_string(i)));
    results[i].err = ReadFile(outputs / ("err" + std::to_string(i)));
  }
  fs::remove_all(outputs);
  return results;
}

// Every run at once writes the same settings and the same desktop values; each writes the
// wallpaper bitmap of the picture it drew. Afterwards each file is whole: what one run wrote.
TEST(ConcurrentRuns, EachFileIsWhatOneRunWrote) {
  e2e::Sandbox box;
  fs::create_directory(box.dir() / "images");
  const std::vector<std::string> pictures = {Picture(160, 120, 0x000000),
                                             Picture(97, 201, 0x405060), Picture(3, 2, 0xFFFFFF)};
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    WriteFile(box.dir() / "images" / ("p" + std::to_string(i) + ".bmp"), pictures[i]);
  }
  const fs::path store = Store(box.home() / ".config");
  const std::string settings = IniText(SaveFile(box), box.folder() + "images", "0", "0");
  // The settings file and the store each keep the lock file their writers take turns by.
  const std::set<std::string> names = {"solvane",
                                       "libsolvane-desktops.so",
                                       "Solvane.ini",
                                       "Solvane.ini.lock",
                                       "Solvane Wallpaper.bmp",
                                       "images",
                                       "home"};

  // First on a folder without settings or store, so that the runs create them; then again on
  // what they left.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "new files" : "existing files");
    for (const e2e::Result& r : RunAtOnce(box, 32)) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(ReadFile(box.ini()), settings);
    EXPECT_EQ(ReadFile(store), DesktopStore("0", SaveFile(box)));
    const std::string bitmap = ReadFile(SaveFile(box));
    EXPECT_TRUE(std::find(pictures.begin(), pictures.end(), bitmap) != pictures.end())
        << "a wallpaper bitmap of " << bitmap.size() << " bytes";
    EXPECT_EQ(Names(box.dir()), names);
    EXPECT_EQ(Names(store.parent_path()),
              (std::set<std::string>{"registry.reg", "registry.reg.lock"}));
  }
}

// With NoRepeat, runs at the same time take turns over the shown pictures: 32 runs at once,
// all at the same frozen time of day, over 32 pictures show each once.
TEST(ConcurrentRuns, NoRepeatShowsEachPictureOnce) {
  e2e::Sandbox box;
  box.env = e2e::FrozenClockEnvironment("2026-03-04 12:34:56");
  fs::create_directory(box.dir() / "images");
  std::set<std::string> pictures;
  for (int i = 0; i < 32; ++i) {
    const std::string name = "p" + std::to_string(i) + ".bmp";
    WriteFile(box.dir() / "images" / name, Picture(i + 1, 1, 0));
    pictures.insert(name);
  }
  WriteFile(box.ini(), IniText(SaveFile(box), box.folder() + "images", "0", "0") + "NoRepeat=1\n");
  for (const e2e::Result& r : RunAtOnce(box, 32)) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  const std::string state = ReadFile(box.dir() / "Solvane.shown");
  std::vector<std::string> lines;
  for (std::size_t at = state.find('\n') + 1; at < state.size(); at = state.find('\n', at) + 1) {
    lines.push_back(state.substr(at, state.find('\n', at) - at));
  }
  EXPECT_EQ(lines.size(), 32u);  // each run added its own
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), pictures);
  EXPECT_EQ(Names(box.dir()).count("Solvane.shown"), 1u);
}

// Runs the sandbox with the process's file size limit at limit bytes: a write past it stores
// what fits and fails, as on a full disk.
e2e::Result RunWithFileSizeLimit(const e2e::Sandbox& box, rlim_t limit) {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;  // a write past the limit fails instead of ending the process
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit lowered = saved;
  lowered.rlim_cur = limit;
  setrlimit(RLIMIT_FSIZE, &lowered);
  e2e::Result r = box.Run();
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  return r;
}

// The three files a run writes, with what they held before it.
struct Previous {
  fs::path ini, bitmap, store;
  std::string ini_text, bitmap_bytes, store_text;
  std::string store_rest;  // the store's other key, after the desktop key
};

// A run's folder with one picture and each of the three files already there. The settings
// ask for "Apply" as "$0", which the run writes back as "0".
Previous Prepare(const e2e::Sandbox& box, const std::string& picture, const fs::path& save_file,
                 const fs::path& config, std::size_t store_padding = 0) {
  fs::create_directories(box.dir() / "images");
  WriteFile(box.dir() / "images" / "a.bmp", picture);
  Previous p;
  p.ini = box.ini();
  p.bitmap = save_file;
  p.store = Store(config);
  p.ini_text = IniText(save_file.string(), box.folder() + "images", "1", "$0") + "; kept\n";
  p.bitmap_bytes = "the previous wallpaper";
  p.store_rest = "[HKEY_CURRENT_USER\\Software\\Padding]\r\n\"P\"=\"" +
                 std::string(store_padding, 'p') + "\"\r\n";
  p.store_text = DesktopStore("old", "/old.bmp") + p.store_rest;
  WriteFile(p.ini, p.ini_text);
  WriteFile(p.bitmap, p.bitmap_bytes);
  fs::create_directories(p.store.parent_path());
  WriteFile(p.store, p.store_text);
  return p;
}

enum class Cut { kSettings, kBitmap, kStore, kStoreGrown, kNothing };

// What the files hold after a run in which the write of cut failed: the files written before
// it are new, that one and the later ones as they were.
void ExpectFiles(const Previous& p, Cut cut, const std::string& picture) {
  const std::string new_ini =
      IniText(p.bitmap.string(), p.ini.parent_path().string() + "/images", "1", "0") + "; kept\n";
  EXPECT_EQ(ReadFile(p.ini), cut == Cut::kSettings ? p.ini_text : new_ini);
  EXPECT_EQ(ReadFile(p.bitmap),
            cut == Cut::kSettings || cut == Cut::kBitmap ? p.bitmap_bytes : picture);
  // The desktop values are written together: a failed write keeps both old ones.
  EXPECT_EQ(ReadFile(p.store), cut == Cut::kNothing
                                   ? DesktopStore("1", p.bitmap.string()) + p.store_rest
                                   : p.store_text);
  // No replacement was left beside any of them.
  for (const fs::path& file : {p.ini, p.bitmap, p.store}) {
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with(file.filename().string() + ".") &&
                   name != file.filename().string() + ".lock")
          << entry.path();
    }
  }
}

// Writes of 190 bytes (the settings), 58 or 9270 (the bitmap) and 200 or 3200 (the store)
// against a limit that cuts one of them part-way. A limit of 0 stands for a few bytes more
// than the previous store: its first value ("old" becomes "1") fits, its second (the path of
// the bitmap instead of "/old.bmp") does not.
TEST(CutWrites, FileKeepsItsContentAndTheRunEndsAsTheFailureSays) {
  const std::string small = Picture(1, 1, 0x102030), large = Picture(64, 48, 0x405060);
  struct Case {
    const char* name;
    Cut cut;
    rlim_t limit;
    const std::string& picture;
    std::size_t store_padding;
  } cases[] = {
      {"settings file", Cut::kSettings, 64, small, 0},
      {"wallpaper bitmap", Cut::kBitmap, 4096, large, 0},
      {"registry store", Cut::kStore, 2048, small, 3000},
      // Room for the store with the first new value only: both are refused.
      {"registry store, grown by the second value", Cut::kStoreGrown, 0, small, 3000},
      {"no write cut", Cut::kNothing, 1 << 20, large, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Sandbox box;
    Previous p = Prepare(box, c.picture, SaveFile(box), box.home() / ".config", c.store_padding);
    e2e::Result r = RunWithFileSizeLimit(box, c.limit != 0 ? c.limit : p.store_text.size() + 8);
    if (c.cut == Cut::kNothing) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.exit_code, 217);
      if (c.cut == Cut::kSettings) {
        // The limit cuts the report too, which goes to a file: only its first line fits.
        EXPECT_TRUE(r.err.starts_with("Error: Runtime error 217 at ")) << r.err;
      } else {
        const std::string message = c.cut == Cut::kBitmap ? "ストリームへの書き込みエラー"
                                                          : "'TileWallpaper' の設定に失敗しました";
        EXPECT_TRUE(e2e::IsFailureReport(r.err, message));
      }
    }
    ExpectFiles(p, c.cut, c.picture);
  }
}

// A small tmpfs mounted for the test's life; nothing when the machine does not allow it.
class Tmpfs {
 public:
  Tmpfs(const fs::path& at, std::uintmax_t bytes) : at_(at) {
    fs::create_directories(at);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    error_ = mounted_ ? "" : std::strerror(errno);
  }
  ~Tmpfs() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

  // Takes all the space that is left.
  void Fill() const {
    std::ofstream filler(at_ / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    filler.clear();
    for (int i = 0; i < 4096 && filler.put('f'); ++i) {
      filler.flush();
    }
  }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string error_;
};

// The same with a disk that is full, where the system allows a test to mount one.
TEST(FullDisk, FileKeepsItsContentAndTheRunEndsWith217) {
  const std::string picture = Picture(64, 48, 0x405060);
  for (Cut cut : {Cut::kSettings, Cut::kBitmap, Cut::kStore}) {
    SCOPED_TRACE(cut == Cut::kSettings ? "settings file"
                 : cut == Cut::kBitmap ? "bitmap"
                                       : "store");
    e2e::Sandbox box;
    std::optional<Tmpfs> disk;
    fs::path save_file = SaveFile(box), config = box.home() / ".config";
    if (cut == Cut::kSettings) {
      // The settings file lives beside the program: the whole folder goes on the small disk.
      disk.emplace(box.dir(), e2e::ProgramSize() + (1 << 20));
      if (disk->mounted()) {
        e2e::CopyProgram(box.dir());
        fs::create_directory(box.home());
      }
    } else {
      disk.emplace(box.dir() / "disk", 1 << 20);
      if (cut == Cut::kBitmap) save_file = box.dir() / "disk" / "wallpaper.bmp";
      if (cut == Cut::kStore) config = box.dir() / "disk";
    }
    if (!disk->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk->error();
    box.env["XDG_CONFIG_HOME"] = config.string();
    Previous p = Prepare(box, picture, save_file, config);
    disk->Fill();
    e2e::Result r = box.Run();
    // On the full disk of the settings file even the error report finds no room.
    EXPECT_EQ(r.exit_code, 217) << r.err;
    ExpectFiles(p, cut, picture);
  }
}

// A settings file and a store that already hold what a run writes back are refused as before
// by a file size limit and by a full disk: the run ends with 217, each file as it was.
TEST(CutWrites, FilesHoldingTheirValuesAlreadyAreRefusedAsOthersAre) {
  const std::string picture = Picture(1, 1, 0x102030);
  struct Case {
    const char* name;
    Cut cut;
    bool full_disk;
  } cases[] = {
      {"settings file, size limit", Cut::kSettings, false},
      {"registry store, size limit", Cut::kStore, false},
      {"settings file, full disk", Cut::kSettings, true},
      {"registry store, full disk", Cut::kStore, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Sandbox box;
    std::optional<Tmpfs> disk;
    fs::path config = box.home() / ".config";
    if (c.full_disk && c.cut == Cut::kSettings) {
      disk.emplace(box.dir(), e2e::ProgramSize() + (1 << 20));
      if (disk->mounted()) {
        e2e::CopyProgram(box.dir());
        fs::create_directory(box.home());
      }
    } else if (c.full_disk) {
      disk.emplace(box.dir() / "disk", 1 << 20);
      config = box.dir() / "disk";
    }
    if (disk && !disk->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk->error();
    box.env["XDG_CONFIG_HOME"] = config.string();
    Previous p = Prepare(box, picture, SaveFile(box), config, 3000);
    // The first run writes the values back; the files then hold what every later run writes.
    ASSERT_EQ(box.Run().exit_code, 0);
    const std::string ini_text = ReadFile(p.ini), store_text = ReadFile(p.store);
    ASSERT_NE(store_text, p.store_text);
    ASSERT_EQ(box.Run().exit_code, 0);
    ASSERT_EQ(ReadFile(p.ini), ini_text);
    ASSERT_EQ(ReadFile(p.store), store_text);

    e2e::Result r;
    if (c.full_disk) {
      disk->Fill();
      r = box.Run();
    } else {
      // The settings (190 bytes) or the store (3200) cut part-way.
      r = RunWithFileSizeLimit(box, c.cut == Cut::kSettings ? 64 : 2048);
    }
    EXPECT_EQ(r.exit_code, 217) << r.err;
    if (!c.full_disk && c.cut == Cut::kSettings) {
      EXPECT_TRUE(r.err.starts_with("Error: Runtime error 217 at ")) << r.err;
    } else if (!c.full_disk) {
      EXPECT_TRUE(e2e::IsFailureReport(r.err, "'TileWallpaper' の設定に失敗しました")) << r.err;
    }
    EXPECT_EQ(ReadFile(p.ini), ini_text);
    EXPECT_EQ(ReadFile(p.store), store_text);
    for (const fs::path& file : {p.ini, p.store}) {
      for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        EXPECT_FALSE(
            entry.path().filename().string().starts_with(file.filename().string() + ".solvane-"))
            << entry.path();
      }
    }
  }
}

// The same file claiming another size in its frame header (marker code sof).
std::string JpegOfSize(std::string jpeg, unsigned char sof, unsigned width, unsigned height) {
  const std::size_t at = jpeg.find(std::string("\xFF") + static_cast<char>(sof));
  jpeg[at + 5] = static_cast<char>(height >> 8);
  jpeg[at + 6] = static_cast<char>(height & 0xFF);
  jpeg[at + 7] = static_cast<char>(width >> 8);
  jpeg[at + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

// Small files that declare huge pictures or endless work: each run ends at once, in the way
// its failure gives, and never crashes.
TEST(ResourceBounds, SmallFilesThatAskForTooMuch) {
  using wallpaper::testing::MakeJpeg;
  using wallpaper::testing::Stored;
  const std::string progressive =
      MakeJpeg({.width = 16, .height = 16, .stored = Stored::kGrey, .progressive = true});
  std::string scans = progressive.substr(0, progressive.size() - 2);
  for (int i = 0; i < 10000; ++i)
    scans += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F\x00", 10);
  scans += "\xFF\xD9";
  std::string huge_bmp = Picture(2, 2, 0);
  huge_bmp[18] = huge_bmp[19] = huge_bmp[22] = huge_bmp[23] = '\xFF';  // 65535 x 65535
  huge_bmp[28] = 32;                                                   // 16 GiB of pixels

  enum class Wallpaper { kPrevious, kEmpty };
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    int exit_code;
    Wallpaper wallpaper;
  } cases[] = {
      // Refused as a bitmap: an invalid picture, absorbed.
      {"BMP of 65535 x 65535 at 32 bits", "huge.bmp", huge_bmp, 0, Wallpaper::kEmpty},
      // Refused while decoding: the run ends, the previous wallpaper stays.
      {"JPEG of 65500 x 65500", "huge.jpg",
       JpegOfSize(MakeJpeg({.width = 16, .height = 16}), 0xC0, 65500, 65500), 217,
       Wallpaper::kPrevious},
      {"progressive JPEG whose coefficients need 2 GB", "deep.jpg",
       JpegOfSize(progressive, 0xC2, 32000, 32000), 217, Wallpaper::kPrevious},
      {"JPEG of 10000 empty scans", "scans.jpg", scans, 217, Wallpaper::kPrevious},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Sandbox box;
    fs::create_directory(box.dir() / "images");
    WriteFile(box.dir() / "images" / c.file, c.bytes);
    WriteFile(SaveFile(box), "the previous wallpaper");
    e2e::Result r = box.Run();
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(ReadFile(SaveFile(box)),
              c.wallpaper == Wallpaper::kEmpty ? "" : "the previous wallpaper");
  }
}

}  // namespace

namespace {

// Bytes read by a traced run, from strace's log of its reads.
std::uint64_t BytesRead(const std::string& log) {
  std::uint64_t total = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t eq = line.rfind(" = ");
    if (line.find("read(") == std::string::npos || eq == std::string::npos) continue;
    total += std::strtoull(line.c_str() + eq + 3, nullptr, 10);
  }
  return total;
}

std::string Le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}
std::string Le24(std::uint32_t v) { return Le32(v).substr(0, 3); }
std::string Chunk(const std::string& fourcc, const std::string& payload) {
  return fourcc + Le32(static_cast<std::uint32_t>(payload.size())) + payload +
         (payload.size() % 2 ? std::string(1, '\0') : std::string());
}

// A WebP file is read as far as its container says and its picture can need: a sparse file far
// larger than its RIFF size reads the picture; one whose RIFF size claims gigabytes, or an
// animation whose canvas libwebp would hold twice beyond the pixel bound, is an invalid
// picture before its bytes are read.
TEST(ResourceBounds, WebpFilesAreReadOnlyAsFarAsTheyNeed) {
  const std::string tiny = wallpaper::testing::kTinyWebp;  // 3 x 2, lossless
  std::string claims_gigabytes = tiny;
  claims_gigabytes.replace(4, 4, Le32(0xC0000000u));
  // A canvas of 16383 x 16383 with one frame of 3 x 2 in its corner.
  const std::string frame = tiny.substr(12);  // the VP8L chunk
  const std::string animation =
      "RIFF" + Le32(0) + "WEBP" +
      Chunk("VP8X", std::string(1, '\x02') + std::string(3, '\0') + Le24(16382) + Le24(16382)) +
      Chunk("ANIM", std::string(6, '\0')) +
      Chunk("ANMF",
            Le24(0) + Le24(0) + Le24(2) + Le24(1) + Le24(100) + std::string(1, '\0') + frame);
  std::string sized = animation;
  sized.replace(4, 4, Le32(static_cast<std::uint32_t>(animation.size() - 8)));
  constexpr std::uint64_t kSparse = std::uint64_t{3} << 30;
  const struct {
    const char* name;
    std::string bytes;
    bool decoded;
  } cases[] = {
      {"a small picture in a 3 GiB sparse file", tiny, true},
      {"a RIFF size of 3 GiB", claims_gigabytes, false},
      {"an animation of a 16383 x 16383 canvas", sized, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Sandbox box;
    fs::create_directory(box.dir() / "images");
    const fs::path picture = box.dir() / "images" / "p.webp";
    WriteFile(picture, c.bytes);
    if (c.bytes.size() < 100) fs::resize_file(picture, kSparse);
    WriteFile(box.ini(), "[Images]\nExtensions=webp\n");
    const std::string log = (box.dir() / "reads").string();
    e2e::Result r = box.RunUnder({"strace", "-f", "-qq", "-e", "trace=read,pread64", "-o", log});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string bitmap = ReadFile(SaveFile(box));
    EXPECT_EQ(!bitmap.empty(), c.decoded);
    if (c.decoded) {
      EXPECT_EQ(bmp::testing::ParseBmp(bitmap).width, 3);
    }
    EXPECT_LT(BytesRead(ReadFile(log)), std::uint64_t{16} << 20);
  }
}

}  // namespace
