// Runs in a hostile or careless setting that aims at what a run keeps beside its settings file
// and around its pictures: no /proc, files of the bitmaps' names that are the user's own, runs
// that fail, a huge state file, linked folders, many runs at once and another user's lock. Each
// run must lose nothing of the user's, use up nothing it did not show and end in bounded time.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bmp/testing/bmp_builder.h"
#include "desktops/testing/fake_sway.h"
#include "tests/e2e.h"

namespace {

namespace fs = std::filesystem;
using desktops::testing::FakeSway;
using e2e::AsOther;
using e2e::IniText;
using e2e::kOther;
using e2e::ReadFile;
using e2e::WriteFile;
using Clock = std::chrono::steady_clock;

std::string Picture(int seed) {
  return bmp::testing::Bmp24(4, 3, [seed](int x, int y) {
    return static_cast<std::uint32_t>(seed * 31 + x * 40 + y * 7) * 0x010203u;
  });
}

// Every file below folder with its bytes, links as their targets' names: what a run changed.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[name] = ReadFile(entry.path());
    } else {
      files[name] = "(folder)";
    }
  }
  return files;
}

bool IsRoot() { return geteuid() == 0; }

// The names a state file Solvane.shown holds, its header left out.
std::vector<std::string> ShownNames(const fs::path& file) {
  std::vector<std::string> names;
  const std::string text = ReadFile(file);
  std::size_t at = text.find('\n');
  while (at != std::string::npos && at + 1 < text.size()) {
    const std::size_t end = text.find('\n', at + 1);
    names.push_back(text.substr(at + 1, end - at - 1));
    at = end;
  }
  return names;
}

struct Ended {
  int exit_code = -1;
  std::string err;
  double seconds = 0;
  long max_rss_kb = 0;
};

// Starts count runs of the sandbox's program at once, each as command + the executable, and
// waits for them all (each killed by its id after limit); their outcomes in the order started.
std::vector<Ended> RunAtOnce(const e2e::Sandbox& box, int count,
                             const std::vector<std::string>& command, std::chrono::seconds limit) {
  std::vector<pid_t> pids;
  std::vector<fs::path> errs;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> argv = command;
    argv.push_back(box.exe().string());
    errs.push_back(box.dir() / (".err" + std::to_string(i)));
    fs::remove(errs.back());
    pids.push_back(e2e::StartProcess(argv,
                                     e2e::SessionFreeEnvironment({{"HOME", box.home().string()}}),
                                     box.home(), "/dev/null", errs.back()));
  }
  std::vector<Ended> ended(pids.size());
  for (std::size_t i = 0; i < pids.size(); ++i) {
    int status = 0;
    rusage usage{};
    const bool done = e2e::WaitUntil(
        [&] { return wait4(pids[i], &status, WNOHANG, &usage) == pids[i]; },
        limit - std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start),
        std::chrono::milliseconds(10));
    if (!done) {
      kill(pids[i], SIGKILL);
      wait4(pids[i], &status, 0, &usage);
    }
    ended[i].exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ended[i].seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ended[i].max_rss_kb = usage.ru_maxrss;
    ended[i].err = ReadFile(errs[i]);
    fs::remove(errs[i]);
  }
  return ended;
}

// One run with its time and peak memory.
Ended TimedRun(const e2e::Sandbox& box) {
  return RunAtOnce(box, 1, {}, std::chrono::seconds(60))[0];
}

// GET_OUTPUTS' reply for count outputs DP-1, DP-2, ... of 800x600 side by side.
std::string SwayOutputs(int count) {
  std::string outputs = "[";
  for (int i = 0; i < count; ++i) {
    outputs += std::string(i == 0 ? "" : ", ") + "{\"name\": \"DP-" + std::to_string(i + 1) +
               "\", \"active\": true, \"rect\": {\"x\": " + std::to_string(800 * i) +
               ", \"y\": 0, \"width\": 800, \"height\": 600}}";
  }
  return outputs + "]";
}

// Without /proc (a chroot or a container that does not mount it) the system does not tell
// where the program is. The run does not take the folder it was started in for the program's:
// there another user's settings file could name any file of the runner's as SaveFile. It ends
// with its report and writes nothing anywhere.
TEST(HostileState, WithoutProcTheRunEndsAndWritesNothing) {
#ifdef SOLVANE_SANITIZED
  GTEST_SKIP() << "the sanitizers read /proc themselves";
#endif
  if (!IsRoot() || !e2e::OnPath("unshare")) GTEST_SKIP() << "needs root and unshare";
  e2e::Sandbox box;
  const fs::path shared = box.dir() / "shared", precious = box.dir() / "private" / "precious.txt";
  fs::create_directories(shared / "images");
  fs::create_directory(precious.parent_path());
  WriteFile(precious, "the runner's own words");
  WriteFile(shared / "images" / "a.bmp", Picture(1));
  WriteFile(shared / "Solvane.ini", IniText(precious.string(), "images", "0", "0"));
  const auto before = Contents(box.dir());
  // /proc hidden under an empty file system, in a mount namespace of the run's own.
  const e2e::Result r =
      e2e::Spawn({"unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                  "mount -t tmpfs none /proc && exec \"$0\"", box.exe().string()},
                 e2e::SessionFreeEnvironment({{"HOME", box.home().string()}}), shared, box.home());
  EXPECT_EQ(r.exit_code, 217) << r.err;
  EXPECT_TRUE(e2e::IsFailureReport(r.err, "実行ファイルのフォルダがわかりません")) << r.err;
  EXPECT_EQ(ReadFile(precious), "the runner's own words");
  EXPECT_EQ(Contents(box.dir()), before);
}

// Subfolders: links that lead back to a folder already met (here 300 links to the image folder
// itself, which holds as many pictures) are known as such before the folder is read again, so
// that the run reads 600 names once, not 300 times over: each linked folder costs a look at its
// identity, not a reading. (9,999 links to a folder took minutes when each was read in full.)
TEST(HostileState, LinksBackToAFolderAreNotReadAgain) {
  e2e::Sandbox box;
  const fs::path images = box.dir() / "images";
  fs::create_directory(images);
  WriteFile(images / "a.bmp", Picture(1));
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    WriteFile(images / ("p" + n + ".bmp"), "");  // invalid pictures; the listing is what counts
    fs::create_symlink(".", images / ("loop" + n));
  }
  WriteFile(box.ini(),
            IniText(box.folder() + "w.bmp", images.string(), "0", "0") + "Subfolders=1\n");
  // The folders below the image folder opened for reading, under strace.
  if (!e2e::OnPath("strace")) GTEST_SKIP() << "needs strace";
  const fs::path log = box.dir() / "trace";
  const e2e::Result r =
      box.RunUnder({"strace", "-f", "-qq", "-e", "trace=openat", "-o", log.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string trace = ReadFile(log);
  std::size_t readings = 0;
  for (std::size_t at = trace.find('"' + images.string()); at != std::string::npos;
       at = trace.find('"' + images.string(), at + 1)) {
    const std::size_t end = trace.find('\n', at);
    if (trace.substr(at, end - at).find("O_DIRECTORY") != std::string::npos) ++readings;
  }
  EXPECT_EQ(readings, 1u) << "the image folder read more than once";
}

// PerMonitor names the bitmaps of the second monitor on after SaveFile ("w 2.bmp", ...). A file
// of such a name that no run of the program wrote (the user's own, or one that was changed
// since) is never replaced: its monitor shows SaveFile, and one line on standard error says
// which file was kept. The program's own bitmaps are replaced on every run. A bitmap left by a
// version that kept no record of its bitmaps counts as the user's, as nothing tells it apart.
TEST(HostileState, PerMonitorReplacesOnlyBitmapsTheProgramWrote) {
  e2e::Sandbox box;
  const fs::path socket_path = box.dir() / "sway.sock";
  FakeSway sway(socket_path, SwayOutputs(4));
  box.env["SWAYSOCK"] = socket_path.string();
  fs::create_directory(box.dir() / "images");
  for (int i = 0; i < 5; ++i) {
    WriteFile(box.dir() / "images" / ("p" + std::to_string(i) + ".bmp"), Picture(i));
  }
  const fs::path save = box.dir() / "w.bmp", second = box.dir() / "w 2.bmp",
                 third = box.dir() / "w 3.bmp", fourth = box.dir() / "w 4.bmp";
  WriteFile(box.ini(), IniText(save.string(), box.folder() + "images", "0", "1") +
                           "PerMonitor=1\nStyle=fill\n");
  WriteFile(second, "the user's own w 2.bmp");
  WriteFile(fourth, Picture(9));  // as an earlier version left it, unrecorded
  const auto kept_line = [&](const fs::path& bitmap) {
    return "solvane: PerMonitor: " + bitmap.string() +
           " is no bitmap of this program's and stays as it is; its monitor shows " +
           save.string() + " (remove the file to let the program write it)\n";
  };
  e2e::Result r = box.Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, kept_line(second) + kept_line(fourth));
  EXPECT_EQ(ReadFile(second), "the user's own w 2.bmp");
  EXPECT_EQ(ReadFile(fourth), Picture(9));
  ASSERT_TRUE(fs::exists(third));
  // The outputs whose bitmaps were kept show SaveFile.
  const std::vector<std::string> commands = sway.commands();
  ASSERT_FALSE(commands.empty());
  const auto shows_save_file = [&](const std::string& output) {
    return commands.back().find("output " + output + " bg \"'" + save.string() + "'\"") !=
           std::string::npos;
  };
  EXPECT_TRUE(shows_save_file("DP-2")) << commands.back();
  EXPECT_FALSE(shows_save_file("DP-3")) << commands.back();
  EXPECT_TRUE(shows_save_file("DP-4")) << commands.back();

  // The program's own w 3.bmp is replaced by the next run.
  const std::string ours = kept_line(second) + kept_line(fourth);
  r = box.Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, ours);
  // Once the user puts a file of theirs in its place, that is kept; once it is gone, the run
  // writes it again, as its own.
  WriteFile(third, "the user's own w 3.bmp");
  r = box.Run();
  EXPECT_EQ(r.err, ours.substr(0, kept_line(second).size()) + kept_line(third) + kept_line(fourth));
  EXPECT_EQ(ReadFile(third), "the user's own w 3.bmp");
  fs::remove(third);
  for (int run = 0; run < 2; ++run) {
    r = box.Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, ours);
    EXPECT_EQ(ReadFile(third).substr(0, 2), "BM");
  }
  EXPECT_EQ(ReadFile(second), "the user's own w 2.bmp");
}

// A run that fails uses up nothing of NoRepeat's round: the state is written only once the
// run's bitmap is. Three failed runs leave the round as it was; the next one that succeeds
// counts its picture alone.
TEST(HostileState, AFailedRunUsesUpNothingOfTheRound) {
  e2e::Sandbox box;
  fs::create_directory(box.dir() / "images");
  for (int i = 0; i < 3; ++i) {
    WriteFile(box.dir() / "images" / ("p" + std::to_string(i) + ".bmp"), Picture(i));
  }
  const fs::path shown = box.dir() / "Solvane.shown";
  struct Case {
    const char* name;
    std::string save_file;
  } cases[] = {
      {"SaveFile in a missing folder", "/nonexistent/x.bmp"},
      {"SaveFile a folder", (box.dir() / "images").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(box.ini(), IniText(c.save_file, box.folder() + "images", "0", "0") + "NoRepeat=1\n");
    for (int run = 0; run < 3; ++run) {
      const e2e::Result r = box.Run();
      EXPECT_EQ(r.exit_code, 217) << r.err;
    }
    EXPECT_FALSE(fs::exists(shown)) << ReadFile(shown);
  }
  WriteFile(box.ini(),
            IniText(box.folder() + "w.bmp", box.folder() + "images", "0", "0") + "NoRepeat=1\n");
  const e2e::Result r = box.Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ShownNames(shown).size(), 1u);
}

// A state file far larger than a round of the pictures can be (8 MiB of one-letter lines behind
// a sound header, for 3 pictures) is not read: a new round, with one line saying so, in the
// time and memory of any run. (256 MiB took seconds and gigabytes when read whole.)
TEST(HostileState, AStateFileLargerThanARoundIsNotRead) {
  e2e::Sandbox box;
  fs::create_directory(box.dir() / "images");
  for (int i = 0; i < 3; ++i) {
    WriteFile(box.dir() / "images" / ("p" + std::to_string(i) + ".bmp"), Picture(i));
  }
  WriteFile(box.ini(),
            IniText(box.folder() + "w.bmp", box.folder() + "images", "0", "0") + "NoRepeat=1\n");
  const fs::path shown = box.dir() / "Solvane.shown";
  std::string big = "Solvane shown pictures 1\n";
  big.reserve(8 << 20);
  while (big.size() < (8u << 20)) big += "a\n";
  WriteFile(shown, big);
  big.clear();
  const Ended r = TimedRun(box);
  std::printf("[ figures  ] %.2f s, %ld KB at most\n", r.seconds, r.max_rss_kb);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "solvane: NoRepeat: " + shown.string() +
                       " holds more than a round of the 3 pictures can, a new round begins\n");
  EXPECT_EQ(ShownNames(shown).size(), 1u);
  // A round of the program's own size is read as ever, CR LF line ends of an editor too.
  WriteFile(shown, "Solvane shown pictures 1\r\np0.bmp\r\np1.bmp\r\n");
  const e2e::Result again = box.Run();
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(ShownNames(shown), (std::vector<std::string>{"p0.bmp", "p1.bmp", "p2.bmp"}));
}

// The folders of a slow listing: count folders below images, each with one (invalid, 0-byte)
// picture, and NoRepeat over them all.
void ManyFolders(const e2e::Sandbox& box, int count) {
  fs::create_directory(box.dir() / "images");
  for (int i = 0; i < count; ++i) {
    const fs::path folder = box.dir() / "images" / ("d" + std::to_string(i));
    fs::create_directory(folder);
    WriteFile(folder / "p.bmp", "");
  }
  WriteFile(box.ini(), IniText(box.folder() + "w.bmp", box.folder() + "images", "0", "0") +
                           "NoRepeat=1\nSubfolders=1\n");
}

// Many runs at once with NoRepeat, each slowed by a tracer so that their listings take long
// (as a million pictures do): none that is making progress gives up, as they all wait only
// while one holder keeps the lock, not behind all the others; and each picture they showed is
// in the round, each once.
TEST(HostileState, ManyRunsAtOnceAllGetTheirTurn) {
  if (!e2e::OnPath("strace")) GTEST_SKIP() << "needs strace";
  e2e::Sandbox box;
  ManyFolders(box, 3000);
  ASSERT_EQ(box.Run().exit_code, 0);  // makes the lock file
  fs::remove(box.dir() / "Solvane.shown");
  const std::vector<Ended> ended =
      RunAtOnce(box, 32, {"strace", "-f", "-qq", "-o", "/dev/null"}, std::chrono::seconds(240));
  int failed = 0;
  double longest = 0;
  for (const Ended& e : ended) {
    if (e.exit_code != 0) ++failed;
    longest = std::max(longest, e.seconds);
  }
  std::printf("[ figures  ] 32 runs: %d failed, the last ended after %.1f s\n", failed, longest);
  for (const Ended& e : ended) EXPECT_EQ(e.exit_code, 0) << e.err;
  const std::vector<std::string> names = ShownNames(box.dir() / "Solvane.shown");
  EXPECT_EQ(names.size(), 32u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

// Another user's Solvane.ini.lock in a sticky program folder that anyone may write: the runs do
// not wait for it (anyone might hold it), and NoRepeat, which cannot keep its round without a
// lock of its own, ends the run with the cause rather than lose what runs at the same time
// showed. Runs without NoRepeat go on as ever.
TEST(HostileState, AnotherUsersLockFileIsNoLockForTheRound) {
  if (!IsRoot() || !e2e::OnPath("setpriv")) GTEST_SKIP() << "needs root and setpriv";
  e2e::Sandbox box;
  ManyFolders(box, 300);
  chmod(box.dir().c_str(), 01777);
  const fs::path lock = box.dir() / "Solvane.ini.lock";
  const e2e::Result planted = e2e::Spawn(AsOther({"sh", "-c", "umask 077 && : > \"$0\"", lock}),
                                         e2e::SessionFreeEnvironment({}), box.dir(), box.home());
  ASSERT_EQ(planted.exit_code, 0) << planted.err;
  ASSERT_EQ(fs::exists(lock), true);
  const std::vector<Ended> ended = RunAtOnce(box, 32, {}, std::chrono::seconds(120));
  std::size_t succeeded = 0;
  for (const Ended& e : ended) {
    if (e.exit_code == 0) {
      ++succeeded;
      continue;
    }
    EXPECT_EQ(e.exit_code, 217);
    EXPECT_TRUE(
        e2e::IsFailureReport(e.err, "ファイル " + box.folder() + "Solvane.shown を作成できません"))
        << e.err;
    EXPECT_NE(e.err.find(lock.string() + " is another user's file"), std::string::npos) << e.err;
  }
  // Whatever ran kept its picture: none went unlocked.
  const fs::path shown = box.dir() / "Solvane.shown";
  const std::vector<std::string> names =
      fs::exists(shown) ? ShownNames(shown) : std::vector<std::string>{};
  std::printf("[ figures  ] 32 runs: %zu ended 0, %zu names kept\n", succeeded, names.size());
  EXPECT_EQ(names.size(), succeeded);
  // Without NoRepeat the lock is not needed for anything but the settings: the run goes on.
  WriteFile(box.ini(), IniText(box.folder() + "w.bmp", box.folder() + "images", "0", "0"));
  const e2e::Result r = box.Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
