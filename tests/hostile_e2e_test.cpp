// Runs in a hostile or broken session: another user's links and locks, a run as root on a
// user's files, a file size limit, runs killed half-way, a stalled X server. Each run must end
// on its own, write nothing it was not asked to and leave the user's files usable.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bmp/testing/bmp_builder.h"
#include "desktops/testing/xvfb.h"
#include "tests/e2e.h"

namespace {

namespace fs = std::filesystem;
using e2e::AsOther;
using e2e::IniText;
using e2e::kOther;
using e2e::ReadFile;
using e2e::WriteFile;
using Clock = std::chrono::steady_clock;

const std::string kPicture = bmp::testing::Bmp24(
    5, 4, [](int x, int y) { return static_cast<std::uint32_t>(x * 40 + y * 7) * 0x010203u; });

fs::path Store(const e2e::Sandbox& box) { return box.home() / ".config/solvane/registry.reg"; }

// A run's folder with one picture and the settings for save_file.
void OnePicture(const e2e::Sandbox& box, const fs::path& save_file) {
  fs::create_directory(box.dir() / "images");
  WriteFile(box.dir() / "images" / "a.bmp", kPicture);
  WriteFile(box.ini(), IniText(save_file.string(), box.folder() + "images", "0", "0"));
}

struct Timed {
  e2e::Result result;
  double seconds = 0;
  bool ended = false;  // on its own, within the limit
};

// Runs argv as the sandbox runs its program, killed (by its own id) when it has not ended
// within limit.
Timed RunWithin(const e2e::Sandbox& box, const std::vector<std::string>& argv,
                std::chrono::seconds limit, std::map<std::string, std::string> env = {}) {
  for (const auto& [k, v] : box.env) env.emplace(k, v);
  env.emplace("HOME", box.home().string());
  const fs::path out = box.dir() / ".timed-out", err = box.dir() / ".timed-err";
  fs::remove(out);
  fs::remove(err);
  const auto start = Clock::now();
  const pid_t pid = e2e::StartProcess(argv, e2e::SessionFreeEnvironment(env), box.home(), out, err);
  Timed t;
  int status = 0;
  t.ended = e2e::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit,
                           std::chrono::milliseconds(10));
  t.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!t.ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  t.result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  t.result.out = ReadFile(out);
  t.result.err = ReadFile(err);
  fs::remove(out);
  fs::remove(err);
  return t;
}

// The command that runs argv as user (and group) uid, without root's groups.
std::vector<std::string> AsUser(uid_t uid, std::vector<std::string> argv) {
  std::vector<std::string> command = {"setpriv", "--reuid=" + std::to_string(uid),
                                      "--regid=" + std::to_string(uid), "--clear-groups", "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

// A user id that no process has now (a user of the test's own, whose processes it alone
// counts), or 0 when none is found.
uid_t UnusedUid() {
  std::vector<uid_t> used;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    struct stat st;
    if (stat(entry.path().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) used.push_back(st.st_uid);
  }
  for (uid_t uid = 61000 + static_cast<uid_t>(getpid() % 1000); uid < 63000; ++uid) {
    if (std::find(used.begin(), used.end(), uid) == used.end()) return uid;
  }
  return 0;
}

// Gives folder and everything in it to uid.
void GiveTo(const fs::path& folder, uid_t uid) {
  ASSERT_EQ(lchown(folder.c_str(), uid, uid), 0) << folder;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    ASSERT_EQ(lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
  }
}

bool CanActAsOther() { return geteuid() == 0 && e2e::OnPath("setpriv"); }

// The files beside the settings file, the bitmap and the registry store named after them:
// the new files replacements leave while they run, and whatever else a test put there. Their
// lock files do not count.
std::vector<std::string> NewFilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    for (const char* target :
         {"Solvane.ini.", "Solvane Wallpaper.bmp.", "w.bmp.", "victim.", "registry.reg."}) {
      if (name.starts_with(target) && !name.ends_with(".lock")) names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct stat Stat(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A symbolic link planted by another user in a sticky folder that anyone may write, as /tmp
// is, points at a file only the runner can reach. The run does not follow it: it fails with
// the cause and writes nothing through it. A link of the runner's own is followed as before.
TEST(HostileRun, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  if (!CanActAsOther()) GTEST_SKIP() << "needs root and setpriv for a second user";
  struct Case {
    const char* name;
    bool bitmap;  // SaveFile is the link; else the registry store's folder is
    uid_t link_owner;
    bool followed;
  } cases[] = {
      {"SaveFile, another user's link", true, kOther, false},
      {"SaveFile, the runner's own link", true, 0, true},
      {"registry store folder, another user's link", false, kOther, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Sandbox box;
    const fs::path shared = box.dir() / "shared", hidden = box.dir() / "private";
    fs::create_directory(shared);
    chmod(shared.c_str(), 01777);
    fs::create_directory(hidden);
    chmod(hidden.c_str(), 0700);
    const fs::path victim = hidden / "victim";
    WriteFile(victim, "the runner's own file");
    fs::path save = box.dir() / "w.bmp";
    fs::path link;
    if (c.bitmap) {
      link = shared / "w.bmp";
      fs::create_symlink(victim, link);
      save = link;
    } else {
      // XDG_CONFIG_HOME=shared: shared/solvane is the store's folder, a link to hidden.
      link = shared / "solvane";
      fs::create_symlink(hidden, link);
      WriteFile(hidden / "registry.reg",
                "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n");
      box.env["XDG_CONFIG_HOME"] = shared.string();
    }
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
    OnePicture(box, save);
    const std::string store_before = c.bitmap ? "" : ReadFile(hidden / "registry.reg");

    e2e::Result r = box.Run();
    EXPECT_TRUE(fs::is_symlink(link));
    if (c.followed) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(ReadFile(victim), kPicture);
      continue;
    }
    EXPECT_EQ(r.exit_code, 217);
    const std::string message = c.bitmap ? "ファイル " + save.string() + " を作成できません"
                                         : std::string("'TileWallpaper' の設定に失敗しました");
    EXPECT_TRUE(e2e::IsFailureReport(r.err, message)) << r.err;
    EXPECT_NE(r.err.find(link.string() + " is another user's symbolic link in a shared folder"),
              std::string::npos)
        << r.err;
    if (c.bitmap) {
      EXPECT_EQ(ReadFile(victim), "the runner's own file");
    } else {
      EXPECT_EQ(ReadFile(hidden / "registry.reg"), store_before);
    }
    EXPECT_TRUE(NewFilesIn(hidden).empty());
    EXPECT_TRUE(NewFilesIn(shared).empty());
  }
}

// Root runs on a user's install: the settings file, the wallpaper bitmap and the registry
// store keep their owner, group and mode, so that the user's own next run can write them.
TEST(HostileRun, ReplacedFilesKeepTheirOwnerGroupAndMode) {
  if (!CanActAsOther()) GTEST_SKIP() << "needs root and setpriv for a second user";
  e2e::Sandbox box;
  chmod(box.dir().c_str(), 0755);
  const fs::path save = box.dir() / "w.bmp", store = Store(box);
  OnePicture(box, save);
  WriteFile(save, "old");
  fs::create_directories(store.parent_path());
  WriteFile(store, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n");
  const std::vector<std::pair<fs::path, mode_t>> files = {
      {box.ini(), 0664}, {save, 0640}, {store, 0600}};
  for (const fs::path& p : {box.dir(), box.home(), box.home() / ".config", store.parent_path(),
                            box.ini(), save, store}) {
    ASSERT_EQ(chown(p.c_str(), kOther, kOther), 0) << p;
  }
  for (const auto& [path, mode] : files) chmod(path.c_str(), mode);

  e2e::Result root_run = box.Run();
  ASSERT_EQ(root_run.exit_code, 0) << root_run.err;
  EXPECT_EQ(ReadFile(save), kPicture);
  for (const auto& [path, mode] : files) {
    SCOPED_TRACE(path.string());
    const struct stat st = Stat(path);
    EXPECT_EQ(st.st_uid, kOther);
    EXPECT_EQ(st.st_gid, kOther);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  Timed user_run = RunWithin(box, AsOther({box.exe().string()}), std::chrono::seconds(60));
  EXPECT_EQ(user_run.result.exit_code, 0) << user_run.result.err;
  EXPECT_EQ(user_run.result.err, "");
}

// Another user who can read the program folder cannot hold up the runs by locking it or the
// settings' lock file; a lock held by another run of the same user (a stopped one, say) makes
// a run wait a bounded time and then fail with the cause, the settings file as it was.
TEST(HostileRun, LockWaitIsBoundedAndNobodyElseCanHoldIt) {
  if (!CanActAsOther() || !e2e::OnPath("flock")) GTEST_SKIP() << "needs root, setpriv, flock";
  e2e::Sandbox box;
  chmod(box.dir().c_str(), 0755);
  OnePicture(box, box.dir() / "w.bmp");
  ASSERT_EQ(box.Run().exit_code, 0);  // makes the lock files
  const fs::path lock = box.dir() / "Solvane.ini.lock";

  // The holder locks and then becomes the sleep, so that killing it by its id releases the
  // lock (flock's own child would keep holding it).
  auto holding = [](const std::string& path, const char* open) {
    return std::vector<std::string>{
        "sh", "-c", std::string("exec 9") + open + "\"$0\" && flock 9 && exec sleep 120", path};
  };
  struct Holder {
    const char* name;
    std::vector<std::string> argv;
    bool blocks;
  } holders[] = {
      {"another user locks the program folder", AsOther(holding(box.folder(), "<")), false},
      {"another user tries the lock file", AsOther(holding(lock.string(), "<")), false},
      {"the same user holds the lock file", holding(lock.string(), "<>"), true},
  };
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.name);
    const pid_t holder = e2e::StartProcess(h.argv, e2e::SessionFreeEnvironment({}), box.dir(),
                                           "/dev/null", "/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // takes the lock it can
    const std::string before = ReadFile(box.ini());
    Timed t = RunWithin(box, {box.exe().string()}, std::chrono::seconds(30));
    std::printf("[ time     ] %s: %.2f s\n", h.name, t.seconds);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(t.ended) << "the run did not end within 30 s";
    if (h.blocks) {
      EXPECT_EQ(t.result.exit_code, 217);
      EXPECT_TRUE(e2e::IsFailureReport(t.result.err, box.ini().string() + " に書き込めません"));
      EXPECT_NE(t.result.err.find("is locked: another process has held " + lock.string()),
                std::string::npos)
          << t.result.err;
      EXPECT_EQ(ReadFile(box.ini()), before);
    } else {
      EXPECT_EQ(t.result.exit_code, 0) << t.result.err;
    }
  }
  // Private to the runner, who made it.
  EXPECT_EQ(Stat(lock).st_mode & 0777, 0600u);
}

// A file size limit (ulimit -f) set by the shell that starts the run, the signal left as it
// is: the bitmap's write fails as on a full disk, the run ends with its report, the previous
// wallpaper stays and no new file is left.
TEST(HostileRun, FileSizeLimitIsAnOrdinaryWriteFailure) {
  e2e::Sandbox box;
  const fs::path shared = box.dir() / "shared", save = shared / "w.bmp";
  fs::create_directory(shared);
  const std::string picture = bmp::testing::Bmp24(
      64, 48, [](int x, int y) { return static_cast<std::uint32_t>(x * 5 + y * 3) * 0x010203u; });
  fs::create_directory(box.dir() / "images");
  WriteFile(box.dir() / "images" / "a.bmp", picture);
  WriteFile(box.ini(), IniText(save.string(), box.folder() + "images", "0", "0"));
  WriteFile(save, "the previous wallpaper");
  e2e::Result r = box.RunUnder({"sh", "-c", "ulimit -f 8 && exec \"$0\""});
  EXPECT_EQ(r.exit_code, 217);
  EXPECT_TRUE(e2e::IsFailureReport(r.err, "ストリームへの書き込みエラー")) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(save), "the previous wallpaper");
  EXPECT_TRUE(NewFilesIn(shared).empty());
}

// Sets a file's last change back by seconds.
void Age(const fs::path& path, int seconds) {
  struct timeval times[2];
  gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

// Runs killed at random moments leave new files beside the settings file, the bitmap and the
// registry store. A later run removes those of them that are old enough that no running run
// can own them, and nothing else: not a younger one, not a user's file of a like name.
TEST(HostileRun, NewFilesOfKilledRunsAreRemovedLater) {
  e2e::Sandbox box;
  fs::create_directory(box.dir() / "images");
  // Big enough that writing the bitmap takes a while.
  WriteFile(box.dir() / "images" / "big.bmp", bmp::testing::Bmp24(1600, 1200, [](int x, int y) {
              return static_cast<std::uint32_t>(x ^ y) * 0x010101u;
            }));
  const fs::path store_folder = Store(box).parent_path();
  std::mt19937 random(20);
  std::vector<std::string> left;
  int kills = 0;
  for (; kills < 600 && left.size() < 12; ++kills) {
    const pid_t pid =
        e2e::StartProcess({box.exe().string()}, e2e::SessionFreeEnvironment({{"HOME", box.home()}}),
                          box.home(), "/dev/null", "/dev/null");
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    left = NewFilesIn(box.dir());
    for (const std::string& name : NewFilesIn(store_folder)) left.push_back(name);
  }
  std::printf("[ kills    ] %d kills left %zu new files\n", kills, left.size());
  ASSERT_FALSE(left.empty()) << "no kill left a new file behind";
  for (const std::string& name : NewFilesIn(box.dir())) Age(box.dir() / name, 2 * 60 * 60);
  for (const std::string& name : NewFilesIn(store_folder)) Age(store_folder / name, 2 * 60 * 60);
  // Files that only look like them stay: the user's, and one a run may still be writing.
  const std::vector<std::string> kept = {"Solvane.ini.backup", "Solvane.ini.solvane-young1",
                                         "Solvane.ini.solvane-toolong", ".solvane.mynote"};
  for (const std::string& name : kept) WriteFile(box.dir() / name, "mine");
  Age(box.dir() / "Solvane.ini.backup", 2 * 60 * 60);
  Age(box.dir() / "Solvane.ini.solvane-toolong", 2 * 60 * 60);

  e2e::Result r = box.Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(NewFilesIn(box.dir()),
            (std::vector<std::string>{"Solvane.ini.backup", "Solvane.ini.solvane-toolong",
                                      "Solvane.ini.solvane-young1"}));
  EXPECT_TRUE(NewFilesIn(store_folder).empty());
  for (const std::string& name : kept) EXPECT_EQ(ReadFile(box.dir() / name), "mine") << name;
}

// An X server that takes connections and never answers: the run gives it up (the screen's
// depth, the root window), ends with exit code 0 and has recorded the wallpaper all the same.
void ExpectRunEndsDespite(const std::string& display, const char* what) {
  e2e::Sandbox box;
  const fs::path save = box.dir() / "w.bmp";
  fs::create_directory(box.dir() / "images");
  WriteFile(box.dir() / "images" / "a.bmp", kPicture);
  WriteFile(box.ini(), IniText(save.string(), box.folder() + "images", "0", "1"));
  Timed t = RunWithin(box, {box.exe().string()}, std::chrono::seconds(60), {{"DISPLAY", display}});
  std::printf("[ time     ] %s: %.2f s\n", what, t.seconds);
  EXPECT_TRUE(t.ended) << "the run did not end within 60 s";
  EXPECT_EQ(t.result.exit_code, 0) << t.result.err;
  EXPECT_EQ(t.result.err, "");
  EXPECT_EQ(ReadFile(save), kPicture);
  EXPECT_NE(ReadFile(Store(box)).find("\"Wallpaper\"=\"" + save.string() + "\""),
            std::string::npos);
}

TEST(HostileRun, StoppedXServerDoesNotHoldTheRun) {
  desktops::testing::Xvfb x(320, 240);
  if (!x.installed()) GTEST_SKIP() << "needs Xvfb";
  ASSERT_FALSE(x.display().empty()) << x.error();
  ASSERT_EQ(kill(x.pid(), SIGSTOP), 0);
  ExpectRunEndsDespite(x.display(), "stopped Xvfb");
  kill(x.pid(), SIGCONT);
}

TEST(HostileRun, SilentListenerAtTheDisplaysPortDoesNotHoldTheRun) {
  // A port 6000 + N on 127.0.0.1 that takes connections (the kernel completes them) and
  // never says a word.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  int number = -1;
  for (int n = 40; n < 100 && number < 0; ++n) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) number = n;
  }
  ASSERT_GE(number, 0) << "no free port for a display";
  ASSERT_EQ(listen(listener, 16), 0);
  ExpectRunEndsDespite("127.0.0.1:" + std::to_string(number), "silent TCP listener");
  close(listener);
}

// The reply of a real X server (Xvfb) to a new connection's set-up request; "" without one.
std::string CapturedSetUpReply() {
  desktops::testing::Xvfb x(64, 48);
  if (!x.installed() || x.display().empty()) return "";
  const std::string path = "/tmp/.X11-unix/X" + x.display().substr(1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const char request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto receive = [&](std::size_t n) {
      while (n > 0) {
        char buffer[4096];
        const ssize_t got = read(fd, buffer, std::min(n, sizeof buffer));
        if (got <= 0) return false;
        reply.append(buffer, static_cast<std::size_t>(got));
        n -= static_cast<std::size_t>(got);
      }
      return true;
    };
    if (write(fd, request, sizeof request) == sizeof request && receive(8) && reply[0] == 1) {
      const std::size_t rest =
          4 * (static_cast<unsigned char>(reply[6]) | static_cast<unsigned char>(reply[7]) << 8);
      if (!receive(rest)) reply.clear();
    } else {
      reply.clear();
    }
  }
  close(fd);
  return reply;
}

// An X server at 127.0.0.1:6000 + N that finishes every connection's set-up with a real
// server's reply and then never answers again, as a server that stalls after the handshake:
// each client is cut off after silence (the server gone at last), the listener closed with it.
class SilentXServer {
 public:
  explicit SilentXServer(std::chrono::seconds silence) {
    reply_ = CapturedSetUpReply();
    if (reply_.empty()) return;
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    for (int n = 40; n < 100 && number_ < 0; ++n) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) number_ = n;
    }
    if (number_ < 0 || listen(listener_, 16) != 0 || pipe2(stop_, O_CLOEXEC) != 0) {
      number_ = -1;
      return;
    }
    thread_ = std::thread([this, silence] { Serve(silence); });
  }
  ~SilentXServer() {
    if (thread_.joinable()) {
      [[maybe_unused]] const ssize_t n = write(stop_[1], "x", 1);
      thread_.join();
      close(stop_[0]);
      close(stop_[1]);
    }
    if (listener_ >= 0) close(listener_);
  }
  // "127.0.0.1:N"; "" when it could not be set up (no Xvfb to learn the reply from).
  std::string display() const {
    return number_ < 0 ? "" : "127.0.0.1:" + std::to_string(number_);
  }

 private:
  struct Client {
    int fd;
    Clock::time_point since;
    std::string request;  // the set-up request until it is whole
    bool set_up = false;
  };

  void Serve(std::chrono::seconds silence) {
    std::vector<Client> clients;
    for (;;) {
      std::vector<pollfd> polled = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const Client& c : clients) polled.push_back({c.fd, POLLIN, 0});
      poll(polled.data(), polled.size(), 100);
      if (polled[0].revents != 0) break;
      if ((polled[1].revents & POLLIN) != 0) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) clients.push_back({fd, Clock::now(), "", false});
      }
      for (std::size_t i = 0; i < clients.size(); ++i) {
        Client& c = clients[i];
        if (i + 2 < polled.size() && (polled[i + 2].revents & (POLLIN | POLLHUP)) != 0) {
          char buffer[4096];
          const ssize_t got = read(c.fd, buffer, sizeof buffer);
          if (got <= 0) {
            c.since = Clock::time_point();  // gone: closed below
          } else if (!c.set_up) {
            c.request.append(buffer, static_cast<std::size_t>(got));
            // 12 bytes, then the authorization's name and data, each padded to 4 bytes.
            const auto le16 = [&](std::size_t at) {
              return static_cast<std::size_t>(static_cast<unsigned char>(c.request[at]) |
                                              static_cast<unsigned char>(c.request[at + 1]) << 8);
            };
            if (c.request.size() >= 12 &&
                c.request.size() >= 12 + (le16(6) + 3) / 4 * 4 + (le16(8) + 3) / 4 * 4) {
              c.set_up = true;
              [[maybe_unused]] const ssize_t n = write(c.fd, reply_.data(), reply_.size());
            }
          }
        }
      }
      const auto now = Clock::now();
      for (auto it = clients.begin(); it != clients.end();) {
        if (now - it->since >= silence) {
          close(it->fd);
          it = clients.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const Client& c : clients) close(c.fd);
  }

  std::string reply_;
  int listener_ = -1;
  int number_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

// Where no child process can be made (a user's process limit of 1), the desktop step, which
// can be bounded only in a child of its own, is left out with one line; the bitmap and the
// registry values are written, and an X server that stalls after the handshake holds nothing.
TEST(HostileRun, WithoutAChildProcessTheDesktopStepIsLeftOut) {
  if (!CanActAsOther() || !e2e::OnPath("prlimit")) GTEST_SKIP() << "needs root, setpriv, prlimit";
  SilentXServer server(std::chrono::seconds(15));
  if (server.display().empty()) GTEST_SKIP() << "needs Xvfb for a server's set-up reply";
  const uid_t user = UnusedUid();
  ASSERT_NE(user, 0u);
  e2e::Sandbox box;
  const fs::path save = box.dir() / "w.bmp";
  fs::create_directory(box.dir() / "images");
  WriteFile(box.dir() / "images" / "a.bmp", kPicture);
  WriteFile(box.ini(), IniText(save.string(), box.folder() + "images", "0", "1"));
  GiveTo(box.dir(), user);
  std::map<std::string, std::string> env = {{"DISPLAY", server.display()}};
#ifdef SOLVANE_SANITIZED
  // LeakSanitizer checks from a process of its own at the end, which cannot be had here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
#endif
  Timed t = RunWithin(box, AsUser(user, {"prlimit", "--nproc=1", box.exe().string()}),
                      std::chrono::seconds(40), env);
  std::printf("[ time     ] no child, a server silent after its set-up: %.2f s\n", t.seconds);
  EXPECT_TRUE(t.ended) << "the run did not end within 40 s";
  EXPECT_EQ(t.result.exit_code, 0) << t.result.err;
  EXPECT_EQ(t.result.err,
            "solvane: the desktop is left as it is: no process could be started for it: "
            "Resource temporarily unavailable\n");
  EXPECT_EQ(ReadFile(save), kPicture);
  EXPECT_NE(ReadFile(Store(box)).find("\"Wallpaper\"=\"" + save.string() + "\""),
            std::string::npos);
}

constexpr char kModule[] = "libsolvane-desktops.so";

// The desktop module is code run as the runner: it is loaded only from a folder that nobody
// else may write, never through a link, and only once its file shows the module's note, which
// is read before anything of it is loaded, so that no constructor of someone else's library
// runs (SOLVANE_FOREIGN_LIBRARY's leaves a file when it runs). Refused, the run goes on without
// the desktop and says why in one line.
TEST(HostileRun, OnlyTheProgramsOwnModuleIsLoaded) {
  if (!CanActAsOther()) GTEST_SKIP() << "needs root and setpriv for a second user";
  struct Case {
    const char* name;
    std::function<void(const e2e::Sandbox&, const fs::path& victims_file)> spoil;
    std::string why;  // after the folder, "" for a module that loads
  } cases[] = {
      {"the module as installed", [](const e2e::Sandbox&, const fs::path&) {}, ""},
      {"another user's link in a shared folder to a file of the runner's",
       [](const e2e::Sandbox& box, const fs::path& victims_file) {
         chmod(box.dir().c_str(), 01777);
         fs::remove(box.dir() / kModule);
         fs::create_symlink(victims_file, box.dir() / kModule);
         ASSERT_EQ(lchown((box.dir() / kModule).c_str(), kOther, kOther), 0);
       },
       " may be written by other users"},
      {"the module in a folder that others may write",
       [](const e2e::Sandbox& box, const fs::path&) { chmod(box.dir().c_str(), 0777); },
       " may be written by other users"},
      {"the runner's own link to the module",
       [](const e2e::Sandbox& box, const fs::path&) {
         fs::rename(box.dir() / kModule, box.dir() / "module.so");
         fs::create_symlink(box.dir() / "module.so", box.dir() / kModule);
       },
       "libsolvane-desktops.so is a symbolic link"},
      {"another library in the module's place",
       [](const e2e::Sandbox& box, const fs::path&) {
         fs::remove(box.dir() / kModule);
         fs::copy_file(SOLVANE_FOREIGN_LIBRARY, box.dir() / kModule);
       },
       "libsolvane-desktops.so is not the desktop module of this program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Sandbox box;
    OnePicture(box, box.dir() / "w.bmp");
    // An ELF file of the runner's own, as a download may be one.
    const fs::path hidden = box.dir() / "private";
    fs::create_directory(hidden);
    chmod(hidden.c_str(), 0700);
    const fs::path victims_file = hidden / "sunset.jpg";
    fs::copy_file(SOLVANE_FOREIGN_LIBRARY, victims_file);
    chmod(victims_file.c_str(), 0644);
    c.spoil(box, victims_file);
    const fs::path ran = box.home() / "constructor-ran";
    const e2e::Result r = RunWithin(box, {box.exe().string()}, std::chrono::seconds(60),
                                    {{"XDG_CURRENT_DESKTOP", "Hostile"},
                                     {"SOLVANE_TEST_CONSTRUCTOR_RAN", ran.string()}})
                              .result;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(ran)) << "a foreign library's constructor ran";
    EXPECT_EQ(ReadFile(box.dir() / "w.bmp"), kPicture);
    if (c.why.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      const std::string folder_line =
          "solvane: the desktop is left as it is: the program's folder " + box.folder() + c.why;
      const std::string file_line =
          "solvane: the desktop is left as it is: " + box.folder() + c.why;
      EXPECT_TRUE(r.err == folder_line + "\n" || r.err == file_line + "\n") << r.err;
    }
  }
}

// A UDP socket on a loopback address of its own at port 53 that takes every query and answers
// none: a name server that drops queries. Closed with it.
class SilentNameServer {
 public:
  SilentNameServer() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::mt19937 random(static_cast<unsigned>(getpid()));
    for (int tries = 0; tries < 50 && address_.empty(); ++tries) {
      const std::string address = "127.0." + std::to_string(100 + random() % 100) + "." +
                                  std::to_string(2 + random() % 250);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(53);
      inet_pton(AF_INET, address.c_str(), &a.sin_addr);
      if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) address_ = address;
    }
  }
  ~SilentNameServer() { close(fd_); }
  // "" when no address could be had.
  const std::string& address() const { return address_; }

 private:
  int fd_ = -1;
  std::string address_;
};

// A DISPLAY with a host name, and a name server that drops queries (the run's own resolv.conf
// and nsswitch.conf, bound over the machine's in a mount namespace of its own): the look-up of
// the name is bounded by the X connection's 2 seconds, at the start as in the desktop step, so
// that the run ends within those and the step's 5 seconds, with exit code 0 and the wallpaper
// recorded.
TEST(HostileRun, ANameServerThatDropsQueriesDoesNotHoldTheRun) {
  if (geteuid() != 0 || !e2e::OnPath("unshare")) GTEST_SKIP() << "needs root and unshare";
  if (e2e::Spawn({"unshare", "-m", "true"}, e2e::SessionFreeEnvironment({}), "/", "/tmp")
          .exit_code != 0) {
    GTEST_SKIP() << "no mount namespace to be had here";
  }
  SilentNameServer name_server;
  ASSERT_FALSE(name_server.address().empty()) << "no loopback address for a name server";
  e2e::Sandbox box;
  const fs::path save = box.dir() / "w.bmp";
  fs::create_directory(box.dir() / "images");
  WriteFile(box.dir() / "images" / "a.bmp", kPicture);
  WriteFile(box.ini(), IniText(save.string(), box.folder() + "images", "0", "1"));
  const fs::path resolv = box.dir() / "resolv.conf", nsswitch = box.dir() / "nsswitch.conf";
  WriteFile(resolv, "nameserver " + name_server.address() + "\noptions timeout:5 attempts:2\n");
  WriteFile(nsswitch, "hosts: files dns\n");
  Timed t = RunWithin(box,
                      {"unshare", "-m", "--propagation", "private", "sh", "-c",
                       "mount --bind \"$0\" /etc/resolv.conf && "
                       "mount --bind \"$1\" /etc/nsswitch.conf && exec \"$2\"",
                       resolv.string(), nsswitch.string(), box.exe().string()},
                      std::chrono::seconds(60), {{"DISPLAY", "solvane-test-host.invalid:0"}});
  std::printf("[ time     ] a name server that drops queries: %.2f s\n", t.seconds);
  EXPECT_TRUE(t.ended) << "the run did not end within 60 s";
  // 2 s for the screen's depth, 5 s for the desktop step, and some to spare.
  EXPECT_LT(t.seconds, 10.0);
  EXPECT_EQ(t.result.exit_code, 0) << t.result.err;
  EXPECT_EQ(t.result.err, "");
  EXPECT_EQ(ReadFile(save), kPicture);
  EXPECT_NE(ReadFile(Store(box)).find("\"Wallpaper\"=\"" + save.string() + "\""),
            std::string::npos);
}

}  // namespace
