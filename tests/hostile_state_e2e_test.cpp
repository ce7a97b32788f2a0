// Runs in a hostile or careless setting that aims at what a run keeps beside its settings file
// and around its pictures: no /proc, files of the bitmaps' names that are the user's own, runs
// that fail, a huge state file, linked folders, many runs at once and another user's lock. Each
// run must lose nothing of the user's, use up nothing it did not show and end in bounded time.
#include <fcntl.h>
#include <signal.h>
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
#include "tests/e2e.h"

namespace {

namespace fs = std::filesystem;
using e2e::IniText;
using e2e::ReadFile;
using e2e::WriteFile;
using Clock = std::chrono::steady_clock;

constexpr uid_t kOther = 65534;  // nobody: the second user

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
[[maybe_unused]] std::vector<std::string> ShownNames(const fs::path& file) {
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

struct Timed {
  e2e::Result result;
  double seconds = 0;
};

[[maybe_unused]] Timed TimedRun(const e2e::Sandbox& box) {
  const auto start = Clock::now();
  Timed t;
  t.result = box.Run();
  t.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return t;
}

// Without /proc (a chroot or a container that does not mount it) the system does not tell
// where the program is. The run does not take the folder it was started in for the program's:
// there another user's settings file could name any file of the runner's as SaveFile. It ends
// with its report and writes nothing anywhere.
TEST(HostileState, WithoutProcTheRunEndsAndWritesNothing) {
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

}  // namespace
