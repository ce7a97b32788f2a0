// The POSIX profile files with several processes writing one file at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/posix/ini_text.h"
#include "platform/posix/posix.h"

namespace {

namespace fs = std::filesystem;
using platform::posix::PosixProfileFiles;

TEST(ProfileFiles, ConcurrentWritersLoseNoValue) {
  std::string tmpl = (fs::temp_directory_path() / "solvane-ini-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  const std::string file = (dir / "Solvane.ini").string();
  const std::string head = "; kept\n[Other]\nnote=" + std::string(5000, 'n') + "\n";
  std::ofstream(file, std::ios::binary) << head;

  constexpr int kWriters = 32;
  std::vector<pid_t> children;
  for (int i = 0; i < kWriters; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each writer: a value every writer sets, and two of its own.
      PosixProfileFiles profiles;
      const std::string n = std::to_string(i);
      bool ok = profiles.Write("Images", "Shared", n, file) &&
                profiles.Write("Images", "Own" + n, n, file) &&
                profiles.Write("Writer" + n, "Key", n, file);
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::ostringstream s;
  s << std::ifstream(file, std::ios::binary).rdbuf();
  const std::string text = s.str();
  EXPECT_EQ(text.substr(0, head.size()), head);
  const std::optional<std::string> shared = platform::posix::ini::Find(text, "Images", "Shared");
  ASSERT_TRUE(shared);
  EXPECT_GE(std::stoi(*shared), 0);
  EXPECT_LT(std::stoi(*shared), kWriters);
  for (int i = 0; i < kWriters; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(platform::posix::ini::Find(text, "Images", "Own" + n), n);
    EXPECT_EQ(platform::posix::ini::Find(text, "Writer" + n, "Key"), n);
  }
  // Nothing but the file: no replacement was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

}  // namespace
