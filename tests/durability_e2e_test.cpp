// A run of the real executable under strace: the settings file and the registry store reach the
// disk before they replace the old ones, and their names after, so that a power cut leaves
// either the old file or the new one.
#include <gtest/gtest.h>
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

TEST(Durability, SettingsAndStoreAreSyncedAroundTheirRenames) {
  ASSERT_TRUE(e2e::OnPath("strace")) << "strace is not installed (scripts/deps installs it)";
  e2e::Sandbox box;
  fs::create_directory(box.dir() / "images");
  e2e::WriteFile(box.dir() / "images" / "a.bmp", bmp::testing::Bmp24(5, 3, Pattern));
  e2e::WriteFile(box.ini(), "[Images]\nSaveFile=" + box.folder() + "w.bmp\nImgDir=" + box.folder() +
                                "images\nApply=0\n");

  const fs::path trace = box.dir() / "trace";
  e2e::Result r = box.RunUnder({"strace", "-f", "-qq", "-o", trace.string(), "-e",
                                "trace=openat,fsync,fdatasync,rename,renameat,renameat2"});
  if (r.err.find("PTRACE_TRACEME") != std::string::npos ||
      r.err.find("ptrace") != std::string::npos) {
    GTEST_SKIP() << "this machine does not let strace trace: " << r.err;
  }
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<Call> calls = ParseTrace(e2e::ReadFile(trace));
  ASSERT_FALSE(calls.empty()) << e2e::ReadFile(trace);

  {
    SCOPED_TRACE("Solvane.ini");
    // Every run writes its four settings back, all in one replacement.
    EXPECT_EQ(CheckReplacements(calls, box.ini()), 1);
  }
  {
    SCOPED_TRACE("registry store");
    // TileWallpaper and Wallpaper, in one replacement.
    EXPECT_EQ(CheckReplacements(calls, box.home() / ".config/solvane/registry.reg"), 1);
  }
  // Each file and its folder once; the wallpaper bitmap, which the next run makes anew, is
  // not waited for.
  int syncs = 0;
  for (const Call& call : calls) syncs += call.name == "fsync" || call.name == "fdatasync";
  EXPECT_EQ(syncs, 4);
  EXPECT_TRUE(fs::exists(box.dir() / "w.bmp"));
}

}  // namespace
