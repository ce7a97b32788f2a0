// sway, headless: the wallpaper sent over its IPC socket, seen in grim's screenshots of its
// one output. sway will not run as root, so as root it runs as "nobody", in folders that user
// may enter.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bmp/testing/bmp_builder.h"
#include "tests/desktops/session.h"

namespace desktops {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1024, kHeight = 768;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// grim's PPM: "P6", width, height, maximum value, then the pixels row by row.
std::optional<platform::testing::RootImage> DecodePpm(const std::string& ppm) {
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
  platform::testing::RootImage image;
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

class SwayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OnPath("sway") && OnPath("grim"))
        << "sway or grim is not installed (scripts/test-desktops installs them)";
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    umask(022);  // the bitmap must be readable by swaybg, which runs as sway's user
    session_.emplace(kWidth, kHeight, /*with_x=*/false);
    Session& s = *session_;
    const fs::path config = s.box().dir() / "sway.config";
    e2e::WriteFile(config, "output HEADLESS-1 resolution " + std::to_string(kWidth) + "x" +
                               std::to_string(kHeight) +
                               "\nxwayland disable\n"
                               // Variables that a "$" in a path must not reach; one
                               // would run a command if its value reached the shell word.
                               "set $Wall nothing\n"
                               "set $foot \"'$(touch " +
                               (s.runtime_dir() / "ran").string() + ")'\"\n");
    std::vector<std::string> argv = {"sway", "-c", config.string()};
    if (geteuid() == 0) {
      const passwd* user = getpwnam("nobody");
      ASSERT_NE(user, nullptr) << "no user to run sway as";
      fs::permissions(s.box().dir(), fs::perms::others_exec | fs::perms::group_exec,
                      fs::perm_options::add);
      ASSERT_EQ(chown(s.runtime_dir().c_str(), user->pw_uid, user->pw_gid), 0);
      argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(user->pw_uid),
                                 "--regid=" + std::to_string(user->pw_gid), "--clear-groups"});
    }
    socket_ = (s.runtime_dir() / "sway-ipc.sock").string();
    const auto start = Clock::now();
    s.Start("sway", argv,
            {{"WLR_BACKENDS", "headless"},
             {"WLR_LIBINPUT_NO_DEVICES", "1"},
             {"WLR_RENDERER", "pixman"},
             {"SWAYSOCK", socket_}});
    std::string wayland;
    ASSERT_TRUE(WaitUntil([&] {
      if (!fs::exists(socket_)) return false;
      for (const auto& entry : fs::directory_iterator(s.runtime_dir())) {
        const std::string name = entry.path().filename();
        if (name.rfind("wayland-", 0) == 0 && entry.path().extension() != ".lock") {
          wayland = name;
        }
      }
      return !wayland.empty();
    })) << s.Logs();
    s.Set("SWAYSOCK", socket_);
    s.Set("WAYLAND_DISPLAY", wayland);
    ASSERT_TRUE(WaitUntil([&] { return Screenshot().has_value(); })) << s.Logs();
    std::printf("sway: output drawn %.0f ms after the start\n", MsSince(start));
  }
  void TearDown() override {
    session_.reset();
    ReapAdopted();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  std::optional<platform::testing::RootImage> Screenshot() {
    const e2e::Result r = session_->Run({"grim", "-t", "ppm", "-"});
    if (r.exit_code != 0) return std::nullopt;
    return DecodePpm(r.out);
  }
  // Runs solvane, then waits for the output to show expected at x, y; the last screenshot.
  platform::testing::RootImage RunAndWait(bool tiled, int x, int y, std::uint32_t expected,
                                          const char* what) {
    const auto start = Clock::now();
    const e2e::Result r = session_->RunSolvane(tiled);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    std::optional<platform::testing::RootImage> shot;
    const bool shown = WaitUntil(
        [&] {
          shot = Screenshot();
          return shot && shot->At(x, y) == expected;
        },
        std::chrono::seconds(10));
    std::printf("sway: %s shown %.0f ms after the run started\n", what, MsSince(start));
    EXPECT_TRUE(shown) << session_->Logs();
    return shot.value_or(platform::testing::RootImage{});
  }

  // Runs solvane with a Style, then waits for the output to satisfy shows; why it did not.
  std::string RunStyledAndWait(
      const std::string& style, bool apply,
      const std::function<::testing::AssertionResult(const platform::testing::RootImage&)>& shows) {
    const e2e::Result r = session_->RunSolvaneStyled(style, apply);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::optional<platform::testing::RootImage> shot;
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
};

// The swaybg processes of this user now, by their ids.
std::vector<pid_t> OwnSwaybgs() {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st;
    if (stat(entry.path().c_str(), &st) != 0 || st.st_uid != getuid()) continue;
    const std::string comm = e2e::ReadFile(entry.path() / "comm");
    if (comm == "swaybg\n") found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

// Every Style, by what the output shows: the wide picture stretched, fitted and filled (span
// fills each output, sway having no span), centred on black, tiled from the corner.
TEST_F(SwayTest, EveryStyleIsShown) {
  using Image = platform::testing::RootImage;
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
  using Image = platform::testing::RootImage;
  ASSERT_TRUE(OnPath("swaybg")) << "swaybg is not installed (scripts/test-desktops installs it)";
  Session& s = *session_;
  s.Set("SWAYSOCK", "");
  ASSERT_TRUE(OwnSwaybgs().empty());
  s.OnlyPicture("wide.bmp", WidePicture());

  const e2e::Result quiet = s.RunSolvaneStyled("fill", /*apply=*/false);
  EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
  usleep(300000);
  EXPECT_TRUE(OwnSwaybgs().empty());
  EXPECT_FALSE(fs::exists(s.runtime_dir() / "solvane-swaybg.pid"));

  EXPECT_EQ(RunStyledAndWait("fill", true,
                             [](const Image& shot) {
                               return ShowsWide(shot, "fill", {0, 0, kWidth, kHeight});
                             }),
            "");
  const std::vector<pid_t> first = OwnSwaybgs();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(fs::exists(s.runtime_dir() / "solvane-swaybg.pid"));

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
      s.runtime_dir() / "solvane-swaybg.pid",
      std::to_string(other.pid()) + " " + std::string(rest.substr(0, rest.find(' '))) + "\n");
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  const e2e::Result r = s.RunSolvaneStyled("center");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  usleep(300000);
  EXPECT_TRUE(other.Running());
  EXPECT_EQ(OwnSwaybgs().size(), 1u);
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

// A socket that takes the connection and never answers, as a compositor that has hung.
TEST(SwayIpc, ACompositorThatDoesNotAnswerDoesNotHoldTheRunUp) {
  Session s(kWidth, kHeight, /*with_x=*/false);
  const fs::path socket_path = s.runtime_dir() / "hung.sock";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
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

}  // namespace
}  // namespace desktops
