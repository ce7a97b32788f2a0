#include "desktops/testing/fake_sway.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "platform/testing/unix_socket.h"

namespace desktops::testing {

namespace {

constexpr std::uint32_t kGetOutputs = 3;

bool ReadAll(int fd, char* out, std::size_t size) {
  while (size != 0) {
    const ssize_t n = read(fd, out, size);
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void Reply(int fd, std::uint32_t type, const std::string& payload) {
  std::string message = "i3-ipc";
  for (std::uint32_t v : {static_cast<std::uint32_t>(payload.size()), type}) {
    for (int i = 0; i < 4; ++i) message += static_cast<char>(v >> (8 * i));
  }
  message += payload;
  (void)!write(fd, message.data(), message.size());
}

}  // namespace

FakeSway::FakeSway(const std::filesystem::path& socket_path, std::string outputs)
    : outputs_(std::move(outputs)) {
  // Room for many runs that connect at once.
  listener_ = platform::testing::ListenOnUnixSocket(socket_path, 8);
  if (listener_ < 0) throw std::runtime_error("cannot listen on " + socket_path.string());
  thread_ = std::thread([this] { Serve(); });
}

FakeSway::~FakeSway() {
  stop_ = true;
  thread_.join();
  close(listener_);
}

std::vector<std::string> FakeSway::commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void FakeSway::Serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    char header[14];
    if (ReadAll(fd, header, sizeof header)) {
      const auto* b = reinterpret_cast<const unsigned char*>(header);
      const std::uint32_t length = b[6] | b[7] << 8 | b[8] << 16 | b[9] << 24;
      const std::uint32_t type = b[10] | b[11] << 8 | b[12] << 16 | b[13] << 24;
      std::string payload(length < (1u << 20) ? length : 0, '\0');
      if (ReadAll(fd, payload.data(), payload.size())) {
        if (type == kGetOutputs) {
          Reply(fd, type, outputs_);
        } else {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            commands_.push_back(payload);
          }
          Reply(fd, type, "[{\"success\": true}]");
        }
      }
    }
    close(fd);
  }
}

}  // namespace desktops::testing
