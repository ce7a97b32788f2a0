#include "platform/linux/x_connect.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/posix/unique_fd.h"

// X11 defines macros such as None, Status and Bool: after every other header.
#include <X11/Xlib.h>

namespace platform::desktops {

namespace {

using Clock = std::chrono::steady_clock;
using posix::UniqueFd;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for events on fd until the deadline; whether they came.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, RemainingMs(deadline));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// Connects fd to address without blocking past the deadline.
bool ConnectWithin(int fd, const sockaddr* address, socklen_t length, Clock::time_point deadline) {
  if (connect(fd, address, length) == 0) return true;
  if (errno != EINPROGRESS && errno != EAGAIN) return false;
  if (!WaitFor(fd, POLLOUT, deadline)) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

UniqueFd ConnectUnix(const std::string& path, bool abstract, Clock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof address.sun_path) return UniqueFd();
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                             path.size() + (abstract ? 0 : 1));
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.ok() ||
      !ConnectWithin(fd.get(), reinterpret_cast<sockaddr*>(&address), length, deadline)) {
    return UniqueFd();
  }
  return fd;
}

UniqueFd ConnectTcp(const std::string& host, int port, Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    return UniqueFd();
  }
  UniqueFd fd;
  for (addrinfo* a = found; a != nullptr && !fd.ok(); a = a->ai_next) {
    fd.reset(socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (fd.ok() && !ConnectWithin(fd.get(), a->ai_addr, a->ai_addrlen, deadline)) fd.reset();
  }
  freeaddrinfo(found);
  return fd;
}

// A socket connected to the server of display, as Xlib (xcb) reads the name:
// [protocol/][host]:number[.screen], the local socket for no host or "unix" (the abstract one
// first, as on Linux), TCP port 6000 + number otherwise; a host that starts with "/" is the
// socket's own path.
UniqueFd ConnectToServer(std::string_view display, Clock::time_point deadline) {
  std::string_view protocol;
  if (const std::size_t slash = display.find('/');
      slash != std::string_view::npos && slash != 0 &&
      display.substr(0, slash).find(':') == std::string_view::npos) {
    protocol = display.substr(0, slash);
    display.remove_prefix(slash + 1);
  }
  const std::size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return UniqueFd();
  std::string host(display.substr(0, colon));
  std::string_view number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos ||
      number.size() > 5) {
    return UniqueFd();
  }
  const int n = std::atoi(std::string(number).c_str());
  if (!host.empty() && host.front() == '/') return ConnectUnix(host, false, deadline);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if ((host.empty() || host == "unix") && protocol != "tcp") {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    if (UniqueFd fd = ConnectUnix(path, true, deadline); fd.ok()) return fd;
    if (UniqueFd fd = ConnectUnix(path, false, deadline); fd.ok() || !host.empty()) return fd;
    host = "localhost";
  }
  return ConnectTcp(host, 6000 + n, deadline);
}

}  // namespace

bool XServerAnswers(const char* display, std::chrono::milliseconds limit) {
  if (display == nullptr || display[0] == '\0') return false;
  const Clock::time_point deadline = Clock::now() + limit;
  UniqueFd fd = ConnectToServer(display, deadline);
  if (!fd.ok()) return false;
  // The set-up request: byte order, protocol 11.0, no authorization. Any reply (refused for
  // want of one included) shows a server that answers.
  const unsigned char request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (!WaitFor(fd.get(), POLLOUT, deadline) ||
      send(fd.get(), request, sizeof request, MSG_NOSIGNAL) != sizeof request) {
    return false;
  }
  if (!WaitFor(fd.get(), POLLIN, deadline)) return false;
  unsigned char reply;
  return recv(fd.get(), &reply, 1, 0) == 1;
}

_XDisplay* OpenDisplayWithin(std::chrono::milliseconds limit) {
  if (!XServerAnswers(std::getenv("DISPLAY"), limit)) return nullptr;
  return XOpenDisplay(nullptr);
}

}  // namespace platform::desktops
