// A run of the real executable under strace: the settings file and the registry store reach the
// disk before they replace the old ones, and their names after, so that a power cut leaves
// either the old file or the new one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bmp/testing/bmp_builder.h"
#include "tests/e2e.h"

namespace {

namespace fs = std::filesystem;

// One traced call: name(first argument, second argument) = result.
struct Call {
  std::string name;
  std::string path;     // openat: the opened path; rename*: the old name
  std::string target;   // rename*: the new name
  int fd = -1;          // fsync, fdatasync: the descriptor
  bool folder = false;  // openat: O_DIRECTORY
  long result = -1;
};

// The quoted C strings of a line, in order; the paths here hold no escapes.
std::vector<std::string> QuotedArguments(const std::string& line) {
  std::vector<std::string> quoted;
  for (std::size_t open = line.find('"'); open != std::string::npos;) {
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string::npos) break;
    quoted.push_back(line.substr(open + 1, close - open - 1));
    open = line.find('"', close + 1);
  }
  return quoted;
}

// The traced calls of strace's lines: "pid name(arguments) = result".
std::vector<Call> ParseTrace(const std::string& trace) {
  std::vector<Call> calls;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    // strace pads short calls with blanks before " = result".
    const std::size_t result = line.rfind(" = ");
    const std::size_t equals = result == std::string::npos ? result : line.rfind(')', result);
    if (equals == std::string::npos) continue;  // unfinished or resumed calls
    // The call's name: the word before the first parenthesis, after any pid.
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos || paren > equals) continue;
    std::size_t begin = paren;
    while (begin > 0 &&
           (std::isalnum(static_cast<unsigned char>(line[begin - 1])) || line[begin - 1] == '_')) {
      --begin;
    }
    Call call;
    call.name = line.substr(begin, paren - begin);
    call.result = std::strtol(line.c_str() + result + 3, nullptr, 10);
    const std::vector<std::string> quoted = QuotedArguments(line.substr(paren, equals - paren));
    if (call.name == "openat" && quoted.size() == 1) {
      call.path = quoted[0];
      call.folder = line.find("O_DIRECTORY", paren) < equals;
    } else if (call.name.starts_with("rename") && quoted.size() == 2) {
      call.path = quoted[0];
      call.target = quoted[1];
    } else if (call.name == "fsync" || call.name == "fdatasync") {
      call.fd = static_cast<int>(std::strtol(line.c_str() + paren + 1, nullptr, 10));
    } else {
      continue;
    }
    calls.push_back(call);
  }
  return calls;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Checks every replacement of target in calls: the new file, opened under a name beside the
// target, is synced before it is renamed over the target, and the target's folder is opened
// and synced after the rename. Returns how many replacements there were.
int CheckReplacements(const std::vector<Call>& calls, const fs::path& target) {
  int replacements = 0;
  for (std::size_t r = 0; r < calls.size(); ++r) {
    const Call& rename = calls[r];
    if (rename.name.rfind("rename", 0) != 0 || rename.target != target.string()) continue;
    ++replacements;
    SCOPED_TRACE("rename of " + rename.path);
    EXPECT_EQ(rename.result, 0);
    EXPECT_TRUE(rename.path.starts_with(target.string() + ".")) << rename.path;

    // The new file: its last opening before the rename, and a sync of it in between.
    std::optional<std::size_t> opened;
    for (std::size_t i = r; i-- > 0;) {
      if (calls[i].name == "openat" && calls[i].path == rename.path) {
        opened = i;
        break;
      }
    }
    if (!opened || calls[*opened].result < 0) {
      ADD_FAILURE() << "the new file was not opened";
      continue;
    }
    const int fd = static_cast<int>(calls[*opened].result);
    bool synced = false;
    for (std::size_t i = *opened + 1; i < r; ++i) {
      // A later opening that gets the same number means the file was closed before.
      if (calls[i].name == "openat" && calls[i].result == fd) break;
      if ((calls[i].name == "fsync" || calls[i].name == "fdatasync") && calls[i].fd == fd &&
          calls[i].result == 0) {
        synced = true;
      }
    }
    EXPECT_TRUE(synced) << "the new file was not synced before the rename";

    // The folder: opened and synced after the rename.
    const std::string folder = WithoutTrailingSlash(target.parent_path().string());
    bool folder_synced = false;
    for (std::size_t i = r + 1; i < calls.size() && !folder_synced; ++i) {
      if (calls[i].name != "openat" || !calls[i].folder || calls[i].result < 0 ||
          WithoutTrailingSlash(calls[i].path) != folder) {
        continue;
      }
      for (std::size_t j = i + 1; j < calls.size(); ++j) {
        if (calls[j].name == "openat" && calls[j].result == calls[i].result) break;
        if (calls[j].name == "fsync" && calls[j].fd == calls[i].result && calls[j].result == 0) {
          folder_synced = true;
          break;
        }
      }
    }
    EXPECT_TRUE(folder_synced) << "the folder " << folder << " was not synced after the rename";
  }
  return replacements;
}

std::uint32_t Pattern(int x, int y) {
  return static_cast<std::uint32_t>((x * 7 + 9) & 0xff) << 16 |
         static_cast<std::uint32_t>((y * 11 + 5) & 0xff) << 8 | 0x80;
}

// The calls of a traced run of box, or why there are none.
std::optional<std::vector<Call>> TracedRun(e2e::Sandbox& box, std::string& why) {
  const fs::path trace = box.dir() / "trace";
  e2e::Result r = box.RunUnder({"strace", "-f", "-qq", "-o", trace.string(), "-e",
                                "trace=openat,fsync,fdatasync,rename,renameat,renameat2"});
  if (r.err.find("PTRACE_TRACEME") != std::string::npos ||
      r.err.find("ptrace") != std::string::npos) {
    why = "this machine does not let strace trace: " + r.err;
    return std::nullopt;
  }
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<Call> calls = ParseTrace(e2e::ReadFile(trace));
  EXPECT_FALSE(calls.empty()) << e2e::ReadFile(trace);
  fs::remove(trace);
  return calls;
}

// A sandbox with one picture, whose settings the run completes (TileWall is missing).
void Prepare(const e2e::Sandbox& box) {
  fs::create_directory(box.dir() / "images");
  e2e::WriteFile(box.dir() / "images" / "a.bmp", bmp::testing::Bmp24(5, 3, Pattern));
  e2e::WriteFile(box.ini(), "[Images]\nSaveFile=" + box.folder() + "w.bmp\nImgDir=" + box.folder() +
                                "images\nApply=0\n");
}

int Syncs(const std::vector<Call>& calls) {
  int syncs = 0;
  for (const Call& call : calls) syncs += call.name == "fsync" || call.name == "fdatasync";
  return syncs;
}

TEST(Durability, SettingsAndStoreAreSyncedAroundTheirRenames) {
  ASSERT_TRUE(e2e::OnPath("strace")) << "strace is not installed (scripts/deps installs it)";
  e2e::Sandbox box;
  Prepare(box);
  std::string why;
  const std::optional<std::vector<Call>> calls = TracedRun(box, why);
  if (!calls) GTEST_SKIP() << why;

  {
    SCOPED_TRACE("Solvane.ini");
    // Every run writes its four settings back, all in one replacement.
    EXPECT_EQ(CheckReplacements(*calls, box.ini()), 1);
  }
  {
    SCOPED_TRACE("registry store");
    // TileWallpaper and Wallpaper, in one replacement.
    EXPECT_EQ(CheckReplacements(*calls, box.home() / ".config/solvane/registry.reg"), 1);
  }
  // Each file and its folder once; the wallpaper bitmap, which the next run makes anew, is
  // not waited for.
  EXPECT_EQ(Syncs(*calls), 4);
  EXPECT_TRUE(fs::exists(box.dir() / "w.bmp"));
}

// A run that would write back what the files already hold leaves them as they are: no new
// file beside them, no rename, nothing to wait for. One value changed, the file is replaced
// as before.
TEST(Durability, FilesThatHoldTheirValuesAlreadyAreKept) {
  ASSERT_TRUE(e2e::OnPath("strace")) << "strace is not installed (scripts/deps installs it)";
  e2e::Sandbox box;
  Prepare(box);
  ASSERT_EQ(box.Run().exit_code, 0);
  const fs::path store = box.home() / ".config/solvane/registry.reg";
  const std::string ini_text = e2e::ReadFile(box.ini()), store_text = e2e::ReadFile(store);
  struct stat ini_before {
  }, store_before{};
  ASSERT_EQ(stat(box.ini().c_str(), &ini_before), 0);
  ASSERT_EQ(stat(store.c_str(), &store_before), 0);

  std::string why;
  std::optional<std::vector<Call>> calls = TracedRun(box, why);
  if (!calls) GTEST_SKIP() << why;
  for (const Call& call : *calls) {
    for (const fs::path& file : {box.ini(), store}) {
      EXPECT_FALSE(call.path.starts_with(file.string() + ".solvane-"))
          << call.name << " " << call.path;
      EXPECT_NE(call.target, file.string()) << call.name << " " << call.path;
    }
  }
  EXPECT_EQ(Syncs(*calls), 0);
  struct stat ini_after {
  }, store_after{};
  ASSERT_EQ(stat(box.ini().c_str(), &ini_after), 0);
  ASSERT_EQ(stat(store.c_str(), &store_after), 0);
  EXPECT_EQ(ini_after.st_ino, ini_before.st_ino);
  EXPECT_EQ(store_after.st_ino, store_before.st_ino);
  EXPECT_EQ(e2e::ReadFile(box.ini()), ini_text);
  EXPECT_EQ(e2e::ReadFile(store), store_text);
  for (const auto& entry : fs::directory_iterator(box.dir())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("Solvane.ini.solvane-"))
        << entry.path();
  }

  // TileWall changed by hand: the settings file and the store are replaced again.
  std::string changed = ini_text;
  changed.replace(changed.find("TileWall=0"), 10, "TileWall=1");
  e2e::WriteFile(box.ini(), changed);
  calls = TracedRun(box, why);
  ASSERT_TRUE(calls);
  EXPECT_EQ(CheckReplacements(*calls, box.ini()), 0);  // the bytes are what the run writes
  EXPECT_EQ(CheckReplacements(*calls, store), 1);
  EXPECT_EQ(Syncs(*calls), 2);
  EXPECT_NE(e2e::ReadFile(store), store_text);
}

}  // namespace
