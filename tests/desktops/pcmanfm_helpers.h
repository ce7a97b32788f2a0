// What the tests of the two pcmanfm desktops share (LXQt's pcmanfm-qt, LXDE's pcmanfm): the
// processes of a program in one X session, by their ids, and that the desktop is the only one.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/desktops/session.h"

namespace desktops {

// The processes named name (their comm) whose environment holds DISPLAY=display.
inline std::vector<pid_t> ProcessesOnDisplay(const std::string& name, const std::string& display) {
  namespace fs = std::filesystem;
  const auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (read(entry.path() / "comm") != name + "\n") continue;
    const std::string environment = read(entry.path() / "environ");
    if (environment.find(std::string("DISPLAY=") + display + '\0') != std::string::npos) {
      found.push_back(static_cast<pid_t>(std::stoi(pid)));
    }
  }
  return found;
}

// Whether the only process named name on display is desktop, the one the test started.
inline ::testing::AssertionResult OnlyItsDesktopRuns(const std::string& name,
                                                     const std::string& display,
                                                     const Child* desktop) {
  const std::vector<pid_t> found = ProcessesOnDisplay(name, display);
  if (found.size() == 1 && desktop != nullptr && found[0] == desktop->pid()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << found.size() << " " << name << " running";
}

}  // namespace desktops
