// What the tests of the two pcmanfm desktops share (LXQt's pcmanfm-qt, LXDE's pcmanfm): the
// processes of a program in one X session, by their ids.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

}  // namespace desktops
