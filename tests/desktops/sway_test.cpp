// sway, headless: the wallpaper sent over its IPC socket, seen in grim's screenshots of its
// one output. sway will not run as root, so as root it runs as "nobody", in folders that user
// may enter.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bmp/testing/bmp_builder.h"
#include "desktops/testing/fake_sway.h"
#include "imagepick/imagepick.h"
#include "platform/testing/unix_socket.h"
#include "tests/desktops/session.h"

namespace desktops {
namespace {

namespace fs = std::filesystem;
using desktops::testing::FakeSway;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1024, kHeight = 768;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// grim's PPM: "P6", width, height, maximum value, then the pixels row by row.
std::optional<desktops::testing::RootImage> DecodePpm(const std::string& ppm) {
  std::size_t at = 0;
  auto field = [&]() -> std::optional<long> {
    for (;;) {
      while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
      if (at < ppm.size() && ppm[at] == '#') {
        while (at < ppm.size() && ppm[at] != '\n') ++at;
        continue;
      }
      break;
    }
    long v = 0;
    const std::size_t start = at;
    while (at < ppm.size() && std::isdigit(static_cast<unsigned char>(ppm[at]))) {
      v = v * 10 + (ppm[at++] - '0');
    }
    if (at == start) return std::nullopt;
    return v;
  };
  if (ppm.compare(0, 2, "P6") != 0) return std::nullopt;
  at = 2;
  const auto w = field(), h = field(), max = field();
  if (!w || !h || !max || *max != 255) return std::nullopt;
  ++at;  // the one blank after the maximum
  const std::size_t count = static_cast<std::size_t>(*w) * static_cast<std::size_t>(*h);
  if (ppm.size() - at < count * 3) return std::nullopt;
  desktops::testing::RootImage image;
  image.width = static_cast<int>(*w);
  image.height = static_cast<int>(*h);
  image.pixels.resize(count);
  const auto* p = reinterpret_cast<const unsigned char*>(ppm.data() + at);
  for (std::size_t i = 0; i < count; ++i, p += 3) {
    image.pixels[i] =
        static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
  }
  return image;
}

// sway starts swaybg in a grandchild: this process adopts it, so that it can be reaped by its
// id when sway has gone (it ends by itself with sway's socket).
void ReapAdopted() {
  const auto end = Clock::now() + std::chrono::seconds(3);
  for (;;) {
    const pid_t pid = waitpid(-1, nullptr, WNOHANG);
    if (pid > 0) continue;
    if (pid < 0 || Clock::now() >= end) break;  // ECHILD: none left
    usleep(20000);
  }
  // Any that are left are this process's children still: stopped by their ids.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    FILE* stat = std::fopen((entry.path() / "stat").c_str(), "r");
    if (stat == nullptr) continue;
    int pid = 0, ppid = 0;
    char state = 0;
    const int read = std::fscanf(stat, "%d %*s %c %d", &pid, &state, &ppid);
    std::fclose(stat);
    if (read == 3 && ppid == getpid()) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
}

// An output of the headless backend: its size and its place in the layout.
struct Output {
  std::string name;
  int width, height, x, y;
};

class SwayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OnPath("sway") && OnPath("grim"))
        << "sway or grim is not installed (scripts/test-desktops installs them)";
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    umask(022);  // the bitmap must be readable by swaybg, which runs as sway's user
    if (StartsItsOwnSway()) return;
    ASSERT_NO_FATAL_FAILURE(StartSway({{"HEADLESS-1", kWidth, kHeight, 0, 0}}));
  }
  void TearDown() override {
    StopSway();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  // For tests that start sway with outputs of their own.
  virtual bool StartsItsOwnSway() const { return false; }

  void StartSway(const std::vector<Output>& outputs) {
    session_.emplace(kWidth, kHeight, /*with_x=*/false);
    Session& s = *session_;
    const fs::path config = s.box().dir() / "sway.config";
    std::string text;
    for (const Output& o : outputs) {
      text += "output " + o.name + " resolution " + std::to_string(o.width) + "x" +
              std::to_string(o.height) + " position " + std::to_string(o.x) + " " +
              std::to_string(o.y) + "\n";
    }
    e2e::WriteFile(config, text +
                               "xwayland disable\n"
                               // Variables that a "$" in a path must not reach; one
                               // would run a command if its value reached the shell word.
                               "set $Wall nothing\n"
                               "set $foot \"'$(touch " +
                               (s.runtime_dir() / "ran").string() + ")'\"\n");
    std::vector<std::string> argv = {"sway", "-c", config.string()};
    ASSERT_NO_FATAL_FAILURE(s.AsNobodyWhenRoot(argv));
    socket_ = (s.runtime_dir() / "sway-ipc.sock").string();
    const auto start = Clock::now();
    s.Start("sway", argv,
            {{"WLR_BACKENDS", "headless"},
             {"WLR_HEADLESS_OUTPUTS", std::to_string(outputs.size())},
             {"WLR_LIBINPUT_NO_DEVICES", "1"},
             {"WLR_RENDERER", "pixman"},
             {"SWAYSOCK", socket_}});
    std::string wayland;
    ASSERT_TRUE(WaitUntil([&] {
      if (!fs::exists(socket_)) return false;
      wayland = s.WaylandDisplay();
      return !wayland.empty();
    })) << s.Logs();
    s.Set("SWAYSOCK", socket_);
    wayland_socket_ = s.runtime_dir() / wayland;
    if (geteuid() == 0) {
      // The runs are root's, in a runtime folder of root's own (the session's is sway's user's),
      // the compositor's socket named by its whole path.
      run_runtime_ = s.box().dir() / "runtime-of-the-runs";
      fs::create_directory(run_runtime_);
      fs::permissions(run_runtime_, fs::perms::owner_all, fs::perm_options::replace);
      s.Set("XDG_RUNTIME_DIR", run_runtime_.string());
      s.Set("WAYLAND_DISPLAY", (s.runtime_dir() / wayland).string());
    } else {
      run_runtime_ = s.runtime_dir();
      s.Set("WAYLAND_DISPLAY", wayland);
    }
    for (const Output& o : outputs) {
      ASSERT_TRUE(WaitUntil([&] {
        const auto shot = Screenshot(o.name);
        return shot && shot->width == o.width && shot->height == o.height;
      })) << o.name
          << "\n"
          << s.Logs();
    }
    std::printf("sway: %zu output(s) drawn %.0f ms after the start\n", outputs.size(),
                MsSince(start));
  }
  void StopSway() {
    session_.reset();
    ReapAdopted();
  }

  // What one output shows now; "" for the whole layout.
  std::optional<desktops::testing::RootImage> Screenshot(const std::string& output = "") {
    std::vector<std::string> argv = {"grim", "-t", "ppm"};
    if (!output.empty()) argv.insert(argv.end(), {"-o", output});
    argv.push_back("-");
    const e2e::Result r = session_->Run(argv);
    if (r.exit_code != 0) return std::nullopt;
    return DecodePpm(r.out);
  }
  // Runs solvane, then waits for the output to show expected at x, y; the last screenshot.
  desktops::testing::RootImage RunAndWait(bool tiled, int x, int y, std::uint32_t expected,
                                          const char* what) {
    const auto start = Clock::now();
    const e2e::Result r = session_->RunSolvane(tiled);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    std::optional<desktops::testing::RootImage> shot;
    const bool shown = WaitUntil(
        [&] {
          shot = Screenshot();
          return shot && shot->At(x, y) == expected;
        },
        std::chrono::seconds(10));
    std::printf("sway: %s shown %.0f ms after the run started\n", what, MsSince(start));
    EXPECT_TRUE(shown) << session_->Logs();
    return shot.value_or(desktops::testing::RootImage{});
  }

  // Runs solvane with a Style, then waits for the output to satisfy shows; why it did not.
  std::string RunStyledAndWait(
      const std::string& style, bool apply,
      const std::function<::testing::AssertionResult(const desktops::testing::RootImage&)>& shows) {
    const e2e::Result r = session_->RunSolvaneStyled(style, apply);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::optional<desktops::testing::RootImage> shot;
    if (WaitUntil(
            [&] {
              shot = Screenshot();
              return shot && shows(*shot);
            },
            std::chrono::seconds(10))) {
      return "";
    }
    if (!shot) return "no screenshot";
    return std::string(shows(*shot).message()) + "\n" + session_->Logs();
  }

  std::optional<Session> session_;
  std::string socket_;
  // The runtime folder of the runs (XDG_RUNTIME_DIR), where a run keeps the id of its swaybg.
  fs::path run_runtime_;
  fs::path wayland_socket_;  // the compositor's, by its whole path
};

// The swaybg processes of this user now, by their ids.
// A file of /proc; "" once its process has gone.
std::string ProcFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<pid_t> SwaybgsOf(uid_t user) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st;
    if (stat(entry.path().c_str(), &st) != 0 || st.st_uid != user) continue;
    // A process may end while the list is read: its files then read as "".
    if (ProcFile(entry.path() / "comm") == "swaybg\n")
      found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

std::vector<pid_t> OwnSwaybgs() { return SwaybgsOf(getuid()); }

// Every Style, by what the output shows: the wide picture stretched, fitted and filled (span
// fills each output, sway having no span), centred on black, tiled from the corner.
TEST_F(SwayTest, EveryStyleIsShown) {
  using Image = desktops::testing::RootImage;
  session_->OnlyPicture("wide.bmp", WidePicture());
  for (const char* style : {"stretch", "fit", "fill"}) {
    SCOPED_TRACE(style);
    EXPECT_EQ(RunStyledAndWait(style, true,
                               [&](const Image& shot) {
                                 return ShowsWide(shot, style, {0, 0, kWidth, kHeight});
                               }),
              "");
  }
  EXPECT_EQ(RunStyledAndWait("span", true,
                             [](const Image& shot) {
                               return ShowsWide(shot, "fill", {0, 0, kWidth, kHeight});
                             }),
            "");
  session_->OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  EXPECT_EQ(RunStyledAndWait("Centre", true,
                             [](const Image& shot) {
                               return ShowsCentredBox(shot, 0, kWidth, kHeight, 40, 20, 0xC01010);
                             }),
            "");
  session_->OnlyPicture("pattern.bmp", bmp::testing::Bmp24(30, 20, TilePattern));
  EXPECT_EQ(
      RunStyledAndWait("tile", true, [](const Image& shot) { return ShowsTiles(shot, 30, 20); }),
      "");
}

// Another wlroots compositor, which speaks no sway IPC: here sway with its socket hidden from
// the run, whose layer shell serves swaybg as any wlroots compositor's does. The run starts one
// swaybg, detached; the next run stops it and starts one of its own; Apply=0 starts none.
TEST_F(SwayTest, WithoutItsIpcTheRunStartsOneSwaybg) {
  using Image = desktops::testing::RootImage;
  ASSERT_TRUE(OnPath("swaybg")) << "swaybg is not installed (scripts/test-desktops installs it)";
  Session& s = *session_;
  s.Set("SWAYSOCK", "");
  ASSERT_TRUE(OwnSwaybgs().empty());
  s.OnlyPicture("wide.bmp", WidePicture());

  const e2e::Result quiet = s.RunSolvaneStyled("fill", /*apply=*/false);
  EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
  usleep(300000);
  EXPECT_TRUE(OwnSwaybgs().empty());
  EXPECT_FALSE(fs::exists(run_runtime_ / "solvane-swaybg.pid"));

  EXPECT_EQ(RunStyledAndWait("fill", true,
                             [](const Image& shot) {
                               return ShowsWide(shot, "fill", {0, 0, kWidth, kHeight});
                             }),
            "");
  const std::vector<pid_t> first = OwnSwaybgs();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(fs::exists(run_runtime_ / "solvane-swaybg.pid"));

  EXPECT_EQ(RunStyledAndWait("fit", true,
                             [](const Image& shot) {
                               return ShowsWide(shot, "fit", {0, 0, kWidth, kHeight});
                             }),
            "");
  // The first has gone (it is this process's to reap, adopted), and one is left.
  EXPECT_TRUE(WaitUntil([&] {
    waitpid(first[0], nullptr, WNOHANG);
    const std::vector<pid_t> now = OwnSwaybgs();
    return now.size() == 1 && now[0] != first[0];
  })) << OwnSwaybgs().size();
}

// An id in the remembered file that is no longer that swaybg is left alone.
TEST_F(SwayTest, ARememberedIdOfAnotherProcessIsNotSignalled) {
  ASSERT_TRUE(OnPath("swaybg")) << "swaybg is not installed (scripts/test-desktops installs it)";
  Session& s = *session_;
  s.Set("SWAYSOCK", "");
  Child& other = s.Start("sleep", {"sleep", "60"});
  // Its own start time, so that only the name tells it apart.
  const std::string stat = e2e::ReadFile("/proc/" + std::to_string(other.pid()) + "/stat");
  std::string_view rest = std::string_view(stat).substr(stat.rfind(')') + 2);
  for (int field = 3; field < 22; ++field) rest.remove_prefix(rest.find(' ') + 1);
  e2e::WriteFile(
      run_runtime_ / "solvane-swaybg.pid",
      std::to_string(other.pid()) + " " + std::string(rest.substr(0, rest.find(' '))) + "\n");
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  const e2e::Result r = s.RunSolvaneStyled("center");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  usleep(300000);
  EXPECT_TRUE(other.Running());
  EXPECT_EQ(OwnSwaybgs().size(), 1u);
}

// The first program of that name on PATH; "" when there is none.
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
  }
  return "";
}

// The processes of this user now whose program is the file at exe.
std::vector<pid_t> OwnProcessesOf(const std::string& exe) {
  std::vector<pid_t> found;
  std::error_code ec;
  const fs::path real = fs::canonical(exe, ec);
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st;
    if (stat(entry.path().c_str(), &st) != 0 || st.st_uid != getuid()) continue;
    if (fs::read_symlink(entry.path() / "exe", ec) == real && !ec) {
      found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return found;
}

// A swaybg that is a wrapper script running the real one as its child, not through exec (as a
// distribution's or a user's wrapper may): each run stops the previous run's with its whole
// process group, so that five runs leave one real swaybg, not five.
TEST_F(SwayTest, AWrappedSwaybgIsStoppedWithItsChild) {
  const std::string real = FindOnPath("swaybg");
  ASSERT_FALSE(real.empty()) << "swaybg is not installed (scripts/test-desktops installs it)";
  Session& s = *session_;
  s.Set("SWAYSOCK", "");
  const fs::path bin = s.box().dir() / "bin";
  fs::create_directory(bin);
  e2e::WriteFile(bin / "swaybg", "#!/bin/sh\n\"" + real + "\" \"$@\"\n");
  fs::permissions(bin / "swaybg", fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  s.Set("PATH", bin.string() + ":" + std::getenv("PATH"));
  ASSERT_TRUE(OwnProcessesOf(real).empty());
  const std::uint32_t colours[] = {0xC01010, 0x10A020, 0x1020D0, 0xC0C010, 0x10C0C0};
  for (std::uint32_t colour : colours) {
    s.OnlyPicture("p.bmp", SolidBmp(40, 20, colour));
    EXPECT_EQ(RunStyledAndWait("center", true,
                               [colour](const desktops::testing::RootImage& shot) {
                                 return ShowsCentredBox(shot, 0, kWidth, kHeight, 40, 20, colour);
                               }),
              "");
  }
  std::vector<pid_t> left;
  EXPECT_TRUE(WaitUntil(
      [&] {
        left = OwnProcessesOf(real);
        for (pid_t pid : left) waitpid(pid, nullptr, WNOHANG);  // adopted ones, ended
        left = OwnProcessesOf(real);
        return left.size() == 1;
      },
      std::chrono::seconds(5)))
      << left.size() << " swaybg left running after 5 runs";
  std::printf("swaybg: %zu real swaybg left by 5 runs through a wrapper\n", left.size());
}

// An XDG_RUNTIME_DIR that is not the runner's own private folder: a shared sticky folder where
// another user made the file through which a run writes its swaybg's id, another user's
// folder, one that others may read. No swaybg is started there, which no later run could find
// again to stop; the runs still end well and quietly. As root the runs are sway's user's, whom
// root's files concern as another user's.
TEST_F(SwayTest, NoSwaybgWhereTheRuntimeFolderIsNotTheRunnersOwn) {
  ASSERT_TRUE(OnPath("swaybg")) << "swaybg is not installed (scripts/test-desktops installs it)";
  Session& s = *session_;
  s.Set("SWAYSOCK", "");
  s.Set("WAYLAND_DISPLAY", wayland_socket_.string());
  const bool as_root = geteuid() == 0;
  const uid_t runner = as_root ? e2e::kOther : getuid();
  std::vector<std::string> run = {s.box().exe().string()};
  const auto give = [&](const fs::path& path) {
    if (as_root) {
      ASSERT_EQ(lchown(path.c_str(), e2e::kOther, e2e::kOther), 0) << path;
    }
  };
  if (as_root) {
    run = e2e::AsOther(run);
    give(s.box().dir());
    for (const auto& entry : fs::recursive_directory_iterator(s.box().dir())) give(entry.path());
  }
  struct Case {
    const char* name;
    fs::perms mode;
    bool others;   // the folder another user's (root's, as root), else the runner's
    bool planted;  // another user's file in the place of the id's new file
  } cases[] = {
      {"a shared sticky folder", fs::perms::all | fs::perms::sticky_bit, true, true},
      {"another user's private folder", fs::perms::owner_all, true, false},
      {"the runner's own, readable by all",
       fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
           fs::perms::others_read | fs::perms::others_exec,
       false, false},
  };
  ASSERT_TRUE(SwaybgsOf(runner).empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.others && !as_root) continue;  // no other user here
    const fs::path runtime = s.box().dir() / ("runtime " + std::to_string(&c - cases));
    fs::create_directory(runtime);
    fs::permissions(runtime, c.mode, fs::perm_options::replace);
    if (!c.others) give(runtime);
    if (c.planted) e2e::WriteFile(runtime / "solvane-swaybg.pid.new", "");
    s.Set("XDG_RUNTIME_DIR", runtime.string());
    for (int i = 0; i < 3; ++i) {
      s.OnlyPicture("p.bmp", SolidBmp(40, 20, 0xC01010 + static_cast<std::uint32_t>(i)));
      give(s.images() / "p.bmp");
      e2e::WriteFile(s.box().ini(), e2e::IniText(s.save_file(), s.images().string(), "0", "1") +
                                        "Style=center\n");
      give(s.box().ini());
      EXPECT_TRUE(Quiet(s.Run(run)));
    }
    usleep(300000);
    for (pid_t pid : SwaybgsOf(runner)) waitpid(pid, nullptr, WNOHANG);  // adopted ones, ended
    const std::size_t started = SwaybgsOf(runner).size();
    std::printf("swaybg: %zu left by 3 runs in %s\n", started, c.name);
    EXPECT_EQ(started, 0u);
    EXPECT_FALSE(fs::exists(runtime / "solvane-swaybg.pid"));
  }
}

TEST_F(SwayTest, RunShowsThePictureCentredOnBlack) {
  session_->OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  const auto shot = RunAndWait(/*tiled=*/false, 512, 384, 0xC01010, "centred picture");
  ASSERT_EQ(shot.width, kWidth);
  ASSERT_EQ(shot.height, kHeight);
  EXPECT_TRUE(ShowsCentredBox(shot, 0, kWidth, kHeight, 40, 20, 0xC01010));
  EXPECT_EQ(shot.At(5, 5), 0x000000u);
}

TEST_F(SwayTest, RunShowsThePictureTiledFromTheTopLeftCorner) {
  session_->OnlyPicture("pattern.bmp", bmp::testing::Bmp24(30, 20, TilePattern));
  const auto shot = RunAndWait(/*tiled=*/true, 0, 0, TilePattern(0, 0), "tiled picture");
  ASSERT_EQ(shot.width, kWidth);
  EXPECT_TRUE(ShowsTiles(shot, 30, 20));
}

TEST_F(SwayTest, SecondRunShowsTheNewPictureAtTheSamePath) {
  session_->OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  RunAndWait(/*tiled=*/false, 512, 384, 0xC01010, "first picture");
  session_->OnlyPicture("blue.bmp", SolidBmp(60, 30, 0x1020D0));
  const auto shot = RunAndWait(/*tiled=*/false, 512, 384, 0x1020D0, "second picture");
  EXPECT_EQ(shot.At(485, 384), 0x1020D0u);  // wider than the first
  EXPECT_EQ(shot.At(5, 5), 0x000000u);
}

// The path reaches sway as one argument whatever it holds: quotes, blanks, backslashes, and
// what sway or a shell would expand.
TEST_F(SwayTest, APathOfAnyCharactersIsShown) {
  Session& s = *session_;
  const fs::path folder = s.box().dir() / "it's \"a\"  $Wall $(id) `id` \\ *";
  fs::create_directory(folder);
  s.set_save_file((folder / "wall,paper.bmp").string());
  s.OnlyPicture("green.bmp", SolidBmp(40, 20, 0x10A020));
  RunAndWait(/*tiled=*/false, 512, 384, 0x10A020, "picture at that path");
  EXPECT_TRUE(fs::exists(s.save_file()));
}

// A backslash before a "$" is no escape for sway's variables: neither $foot nor a variable
// after a doubled backslash expands, and the command a variable holds never runs.
TEST_F(SwayTest, ABackslashBeforeADollarIsShownAsItIs) {
  Session& s = *session_;
  const std::uint32_t colours[] = {0x2040C0, 0xC08020, 0x20C0C0};
  const char* names[] = {"a\\$foot", "b\\\\$foot $Wall", "c\\$$foot\\"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const fs::path folder = s.box().dir() / names[i];
    fs::create_directory(folder);
    s.set_save_file((folder / "w.bmp").string());
    s.OnlyPicture("p.bmp", SolidBmp(40, 20, colours[i]));
    RunAndWait(/*tiled=*/false, 512, 384, colours[i], "picture after a backslash and a $");
    EXPECT_FALSE(fs::exists(s.runtime_dir() / "ran")) << "a variable's command ran";
  }
}

TEST_F(SwayTest, WithoutApplyNothingIsSent) {
  session_->OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  const e2e::Result r = session_->RunSolvane(/*tiled=*/false, /*apply=*/false);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  usleep(500000);
  auto shot = Screenshot();
  ASSERT_TRUE(shot);
  EXPECT_NE(shot->At(512, 384), 0xC01010u);
}

// The first pixel of a 24- or 32-bit bitmap file (0xRRGGBB); one colour all over in these
// tests.
std::uint32_t BitmapColour(const fs::path& path) {
  const bmp::testing::BmpParts bmp = bmp::testing::ParseBmp(e2e::ReadFile(path));
  if ((bmp.bits != 24 && bmp.bits != 32) || bmp.pixels.size() < 3) return 0xFFFFFFFF;
  return static_cast<std::uint32_t>(bmp.pixels[2]) << 16 |
         static_cast<std::uint32_t>(bmp.pixels[1]) << 8 | bmp.pixels[0];
}

// Whether shot is colour all over (a grid of points looked at, inside the edges that scaling
// blends).
bool Covers(const desktops::testing::RootImage& shot, std::uint32_t colour) {
  for (int i = 1; i < 8; ++i) {
    for (int j = 1; j < 8; ++j) {
      if (shot.At((shot.width - 1) * i / 8, (shot.height - 1) * j / 8) != colour) return false;
    }
  }
  return true;
}

// The pictures of each swaybg process that shows a file in folder, by output, from its
// arguments ("-o NAME", then that output's "-i PATH"): sway's own, or the run's.
std::vector<std::map<std::string, std::string>> SwaybgPictures(const fs::path& folder) {
  std::vector<std::map<std::string, std::string>> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ProcFile(entry.path() / "comm") != "swaybg\n") continue;
    const std::string cmdline = ProcFile(entry.path() / "cmdline");
    std::vector<std::string> args;
    for (std::size_t at = 0; at < cmdline.size();) {
      const std::size_t end = cmdline.find('\0', at);
      args.push_back(cmdline.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    std::map<std::string, std::string> pictures;
    std::string output;
    bool ours = false;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "-o") output = args[i + 1];
      if (args[i] == "-i") {
        pictures[output] = args[i + 1];
        ours = ours || args[i + 1].rfind(folder.string(), 0) == 0;
      }
    }
    if (ours) found.push_back(std::move(pictures));
  }
  return found;
}

class SwayOutputsTest : public SwayTest {
 protected:
  bool StartsItsOwnSway() const override { return true; }
};

// Outputs of different sizes, placed so that sway's order of them is not theirs from the left:
// each output shows the picture of its own bitmap, SaveFile on the leftmost, "<SaveFile> 2.bmp"
// and on to the right, and the swaybg that shows them (sway's, or the run's own where sway's
// IPC is not there) names each output's bitmap. With fewer pictures than outputs the first ones
// still differ, and the run still succeeds. A run without PerMonitor then shows its one picture
// on all of them again.
TEST_F(SwayOutputsTest, EachOutputShowsThePictureOfItsOwnBitmap) {
  const std::vector<Output> two = {{"HEADLESS-1", 1024, 768, 800, 0},
                                   {"HEADLESS-2", 800, 600, 0, 0}};
  const std::vector<Output> three = {{"HEADLESS-1", 1024, 768, 1440, 0},
                                     {"HEADLESS-2", 800, 600, 640, 0},
                                     {"HEADLESS-3", 640, 480, 0, 0}};
  const std::vector<std::uint32_t> colours = {0xC01010, 0x10A020, 0x1020D0};
  struct Case {
    const char* name;
    bool ipc;
    std::vector<Output> outputs;
    std::size_t pictures;
  } cases[] = {
      {"sway's IPC, two outputs, three pictures", true, two, 3},
      {"swaybg, two outputs, three pictures", false, two, 3},
      {"sway's IPC, three outputs, two pictures", true, three, 2},
      {"swaybg, three outputs, two pictures", false, three, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StopSway();
    ASSERT_NO_FATAL_FAILURE(StartSway(c.outputs));
    Session& s = *session_;
    if (!c.ipc) {
      ASSERT_TRUE(OnPath("swaybg"))
          << "swaybg is not installed (scripts/test-desktops installs it)";
      s.Set("SWAYSOCK", "");
      s.Set("XDG_CURRENT_DESKTOP", "river");
    }
    for (const auto& entry : fs::directory_iterator(s.images())) fs::remove_all(entry.path());
    for (std::size_t i = 0; i < c.pictures; ++i) {
      e2e::WriteFile(s.images() / ("p" + std::to_string(i) + ".bmp"), SolidBmp(64, 48, colours[i]));
    }
    e2e::WriteFile(s.box().ini(), e2e::IniText(s.save_file(), s.images().string(), "0", "1") +
                                      "PerMonitor=1\nStyle=fill\n");
    EXPECT_TRUE(Quiet(s.Run({s.box().exe().string()})));

    // The outputs from the left, and the bitmap of each.
    std::vector<Output> order = c.outputs;
    std::sort(order.begin(), order.end(),
              [](const Output& a, const Output& b) { return a.x < b.x; });
    const std::string base = s.save_file().substr(0, s.save_file().size() - 4);
    std::vector<std::string> bitmaps = {s.save_file()};
    for (std::size_t i = 2; i <= order.size(); ++i) {
      bitmaps.push_back(base + " " + std::to_string(i) + ".bmp");
    }
    std::map<std::string, std::string> expected;
    std::vector<std::uint32_t> shown;
    for (std::size_t i = 0; i < order.size(); ++i) {
      ASSERT_TRUE(fs::exists(bitmaps[i])) << bitmaps[i];
      shown.push_back(BitmapColour(bitmaps[i]));
      EXPECT_NE(std::find(colours.begin(), colours.end(), shown[i]), colours.end()) << i;
      expected[order[i].name] = bitmaps[i];
    }
    EXPECT_NE(shown[0], shown[1]) << "the same picture twice while there were more";

    for (std::size_t i = 0; i < order.size(); ++i) {
      std::optional<desktops::testing::RootImage> shot;
      EXPECT_TRUE(WaitUntil(
          [&] {
            shot = Screenshot(order[i].name);
            return shot && Covers(*shot, shown[i]);
          },
          std::chrono::seconds(10)))
          << order[i].name << " shows " << std::hex
          << (shot ? shot->At(shot->width / 2, shot->height / 2) : 0u) << " in its middle, not "
          << shown[i] << std::dec << "\n"
          << s.Logs();
    }
    std::vector<std::map<std::string, std::string>> swaybgs;
    EXPECT_TRUE(WaitUntil([&] {
      swaybgs = SwaybgPictures(s.box().dir());
      return swaybgs.size() == 1 && swaybgs[0] == expected;
    })) << swaybgs.size()
        << " swaybg; the first: " << (swaybgs.empty() ? "" : ::testing::PrintToString(swaybgs[0]));

    // Without PerMonitor again: one picture on every output.
    e2e::WriteFile(s.box().ini(),
                   e2e::IniText(s.save_file(), s.images().string(), "0", "1") + "Style=fill\n");
    EXPECT_TRUE(Quiet(s.Run({s.box().exe().string()})));
    const std::uint32_t one = BitmapColour(s.save_file());
    for (const Output& o : c.outputs) {
      EXPECT_TRUE(WaitUntil(
          [&] {
            const auto shot = Screenshot(o.name);
            return shot && Covers(*shot, one);
          },
          std::chrono::seconds(10)))
          << o.name << " does not show the one picture";
    }
  }
}

// A portrait output of 600 x 800 beside a landscape one of 1024 x 768: at 20 frozen clocks each
// shows a picture that suits it (sway's own swaybg shows each output's bitmap); without
// PerMonitor the screen is the box around both, a landscape one, and with a portrait output
// alone a portrait one.
TEST_F(SwayOutputsTest, EachOutputShowsAPictureThatSuitsIt) {
  const std::vector<Output> outputs = {{"HEADLESS-1", 600, 800, 0, 0},
                                       {"HEADLESS-2", 1024, 768, 600, 0}};
  ASSERT_NO_FATAL_FAILURE(StartSway(outputs));
  Session& s = *session_;
  EXPECT_EQ(s.MonitorsSeen(), "each\nHEADLESS-1 600x800+0+0\nHEADLESS-2 1024x768+600+0\n");
  EXPECT_EQ(s.ScreenSeen(), "screen 1624x800+0+0\n");
  ExpectPicturesThatSuitTheirMonitors(s, {{600, 800}, {1024, 768}}, [&](std::size_t n) {
    const std::uint32_t colour = BitmapColour(s.Bitmap(static_cast<int>(n) + 1));
    const bool shown = WaitUntil(
        [&] {
          const auto shot = Screenshot(outputs[n].name);
          return shot && Covers(*shot, colour);
        },
        std::chrono::seconds(10));
    return shown ? std::optional<std::uint32_t>(colour) : std::nullopt;
  });

  for (const bool portrait_alone : {false, true}) {
    SCOPED_TRACE(portrait_alone ? "a portrait output alone" : "both outputs");
    if (portrait_alone) {
      StopSway();
      ASSERT_NO_FATAL_FAILURE(StartSway({outputs[0]}));
      EXPECT_EQ(session_->ScreenSeen(), "screen 600x800+0+0\n");
    }
    Session& one = *session_;
    // The bitmap's picture, once the first output shows it.
    ExpectAPictureThatSuitsTheScreen(one, portrait_alone, [&] {
      const std::uint32_t colour = BitmapColour(one.save_file());
      const bool shown = WaitUntil(
          [&] {
            const auto shot = Screenshot(outputs[0].name);
            return shot && Covers(*shot, colour);
          },
          std::chrono::seconds(10));
      return shown ? std::optional<std::uint32_t>(colour) : std::nullopt;
    });
  }
}

// A socket that takes the connection and never answers, as a compositor that has hung.
TEST(SwayIpc, ACompositorThatDoesNotAnswerDoesNotHoldTheRunUp) {
  Session s(kWidth, kHeight, /*with_x=*/false);
  const fs::path socket_path = s.runtime_dir() / "hung.sock";
  const int listener = platform::testing::ListenOnUnixSocket(socket_path, 4);
  ASSERT_GE(listener, 0);
  struct Case {
    const char* name;
    std::string socket;
  } cases[] = {
      {"hung", socket_path.string()},
      {"no socket there", (s.runtime_dir() / "gone.sock").string()},
      {"not a socket", s.save_file()},
  };
  s.OnlyPicture("red.bmp", SolidBmp(4, 4, 0xC01010));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.Set("SWAYSOCK", c.socket);
    const auto start = Clock::now();
    const e2e::Result r = s.RunSolvane(/*tiled=*/false);
    const double ms = MsSince(start);
    std::printf("sway: run with a socket %s took %.0f ms\n", c.name, ms);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_LT(ms, 3000);
  }
  close(listener);
}

// A Wayland compositor that takes the connection and never answers, or none at all: the run
// asked for the outputs (PerMonitor, a compositor that swaybg serves) ends soon, with one
// picture.
TEST(SwayIpc, AWaylandCompositorThatDoesNotAnswerDoesNotHoldTheRunUp) {
  Session s(kWidth, kHeight, /*with_x=*/false);
  const fs::path socket_path = s.runtime_dir() / "wayland-hung";
  const int listener = platform::testing::ListenOnUnixSocket(socket_path, 4);
  ASSERT_GE(listener, 0);
  s.Set("XDG_CURRENT_DESKTOP", "river");
  s.OnlyPicture("red.bmp", SolidBmp(4, 4, 0xC01010));
  // Apply=0: no swaybg is started to wait for the compositor in its turn.
  e2e::WriteFile(s.box().ini(),
                 e2e::IniText(s.save_file(), s.images().string(), "0", "0") + "PerMonitor=1\n");
  for (const char* display : {"wayland-hung", "wayland-gone"}) {
    SCOPED_TRACE(display);
    s.Set("WAYLAND_DISPLAY", display);
    const auto start = Clock::now();
    EXPECT_TRUE(Quiet(s.Run({s.box().exe().string()})));
    const double ms = MsSince(start);
    std::printf("swaybg: run with %s took %.0f ms\n", display, ms);
    EXPECT_LT(ms, 3000);
    EXPECT_TRUE(fs::exists(s.save_file()));
    EXPECT_FALSE(fs::exists(s.save_file().substr(0, s.save_file().size() - 4) + " 2.bmp"));
  }
  close(listener);
}

// GET_OUTPUTS replies that give no picture for each output: the run shows its one picture on
// every output, as without PerMonitor, quietly and soon.
TEST(SwayIpc, OutputsThatCannotEachBeNamedGetOnePicture) {
  const auto output = [](const std::string& name, int x) {
    return "{\"name\": \"" + name + "\", \"active\": true, \"rect\": {\"x\": " + std::to_string(x) +
           ", \"y\": 0, \"width\": 800, \"height\": 600}}";
  };
  struct Case {
    const char* name;
    std::string outputs;
  } cases[] = {
      {"one output", "[" + output("DP-1", 0) + "]"},
      {"the other one inactive",
       "[" + output("DP-1", 0) + ", {\"name\": \"DP-2\", \"active\": false}]"},
      {"a name sway's commands would split",
       "[" + output("DP-1", 0) + ", " + output("DP-2; exec touch ran", 800) + "]"},
      {"a name with a variable", "[" + output("DP-1", 0) + ", " + output("$Wall", 800) + "]"},
      {"the wildcard", "[" + output("DP-1", 0) + ", " + output("*", 800) + "]"},
      {"cut short", "[" + output("DP-1", 0) + ", " + output("DP-2", 800).substr(0, 30)},
      {"not a list", output("DP-1", 0)},
      {"nested too deep", std::string(100000, '[') + std::string(100000, ']')},
      {"a rectangle without a size", "[" + output("DP-1", 0) + ", {\"name\": \"DP-2\", " +
                                         "\"active\": true, \"rect\": {\"x\": 800}}]"},
      {"not JSON", "\x01\xff garbage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(kWidth, kHeight, /*with_x=*/false);
    const fs::path socket_path = s.runtime_dir() / "sway.sock";
    FakeSway sway(socket_path, c.outputs);
    s.Set("SWAYSOCK", socket_path.string());
    s.OnlyPicture("red.bmp", SolidBmp(4, 4, 0xC01010));
    e2e::WriteFile(s.box().ini(),
                   e2e::IniText(s.save_file(), s.images().string(), "0", "1") + "PerMonitor=1\n");
    const auto start = Clock::now();
    EXPECT_TRUE(Quiet(s.Run({s.box().exe().string()})));
    EXPECT_LT(MsSince(start), 3000);
    const std::vector<std::string> commands = sway.commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].rfind("output * bg ", 0), 0u) << commands[0];
    EXPECT_FALSE(fs::exists(s.save_file().substr(0, s.save_file().size() - 4) + " 2.bmp"));
  }
}

// Mirrored outputs (two at the same place, as a laptop shown on a projector) take one picture:
// both are sent the same bitmap, drawn once (NoRepeat counts one for them), and the output
// beside them its own; the bitmap of the mirror's number is not written.
TEST(SwayIpc, MirroredOutputsTakeOnePicture) {
  const auto output = [](const std::string& name, int x) {
    return "{\"name\": \"" + name + "\", \"active\": true, \"rect\": {\"x\": " + std::to_string(x) +
           ", \"y\": 0, \"width\": 800, \"height\": 600}}";
  };
  Session s(kWidth, kHeight, /*with_x=*/false);
  const fs::path socket_path = s.runtime_dir() / "sway.sock";
  FakeSway sway(socket_path, "[" + output("DP-1", 0) + ", " + output("DP-2", 0) + ", " +
                                 output("DP-3", 800) + "]");
  s.Set("SWAYSOCK", socket_path.string());
  s.OnlyPictures({{"a.bmp", SolidBmp(4, 4, kRed)},
                  {"b.bmp", SolidBmp(4, 4, kGreen)},
                  {"c.bmp", SolidBmp(4, 4, kBlue)}});
  EXPECT_TRUE(Quiet(s.RunSolvaneWith("PerMonitor=1\nNoRepeat=1\n")));
  const std::vector<std::string> commands = sway.commands();
  ASSERT_EQ(commands.size(), 1u);
  // "output NAME bg PATH MODE #000000", one for each output, "; " between them.
  std::map<std::string, std::string> paths;
  for (std::size_t at = 0; at < commands[0].size();) {
    std::size_t end = commands[0].find("; output ", at);
    if (end == std::string::npos) end = commands[0].size();
    const std::string command = commands[0].substr(at, end - at);
    const std::size_t bg = command.find(" bg ");
    ASSERT_NE(bg, std::string::npos) << command;
    const std::size_t mode = command.rfind(' ', command.rfind(' ') - 1);
    paths[command.substr(7, bg - 7)] = command.substr(bg + 4, mode - bg - 4);
    at = end == commands[0].size() ? end : end + 2;
  }
  ASSERT_EQ(paths.size(), 3u) << commands[0];
  EXPECT_EQ(paths["DP-1"], paths["DP-2"]) << commands[0];
  EXPECT_NE(paths["DP-1"], paths["DP-3"]) << commands[0];
  EXPECT_NE(paths["DP-3"].find("3.bmp"), std::string::npos) << commands[0];
  const std::string base = s.save_file().substr(0, s.save_file().size() - 4);
  EXPECT_TRUE(fs::exists(base + " 3.bmp"));
  EXPECT_FALSE(fs::exists(base + " 2.bmp"));
  const std::optional<std::vector<std::string>> shown =
      imagepick::ParseShown(e2e::ReadFile(s.box().dir() / "Solvane.shown"));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->size(), 2u) << "pictures counted as shown";
}

}  // namespace
}  // namespace desktops
