// Child processes a test forks to work on one thing at once.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace platform::testing {

// Forks n children, child i running work(i) and exiting 0 when it returns true; waits for all
// that started. Fails when one could not be forked or did not exit 0.
inline ::testing::AssertionResult ForkAndWait(int n, const std::function<bool(int)>& work) {
  std::vector<pid_t> children;
  std::string failed;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = fork();
    if (pid < 0) {
      failed += " fork " + std::to_string(i);
      break;
    }
    if (pid == 0) _exit(work(i) ? 0 : 1);
    children.push_back(pid);
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    waitpid(children[i], &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed += " child " + std::to_string(i);
  }
  if (failed.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "failed:" << failed;
}

}  // namespace platform::testing
