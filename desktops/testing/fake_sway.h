// A compositor that speaks sway's IPC, for tests that need its answers and not sway: it answers
// GET_OUTPUTS with a reply of the test's own and says yes to every other message, which it keeps
// as a command. Each connection carries one message and its answer.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace desktops::testing {

class FakeSway {
 public:
  // Listens on socket_path (throws when it cannot) and serves until destroyed.
  FakeSway(const std::filesystem::path& socket_path, std::string outputs);
  ~FakeSway();
  FakeSway(const FakeSway&) = delete;
  FakeSway& operator=(const FakeSway&) = delete;

  // The payloads of the messages other than GET_OUTPUTS, in the order they came.
  std::vector<std::string> commands();

 private:
  void Serve();

  int listener_ = -1;
  std::string outputs_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> commands_;
};

}  // namespace desktops::testing
