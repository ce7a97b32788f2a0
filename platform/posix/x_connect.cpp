#include "platform/posix/x_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/little_endian.h"
#include "platform/posix/socket_wait.h"
#include "platform/posix/unique_fd.h"

namespace platform::posix {

namespace {

using Clock = std::chrono::steady_clock;
using posix::UniqueFd;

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

// One address of a host, as getaddrinfo gives it: plain bytes, to pass through a pipe.
struct Address {
  int family = 0, type = 0, protocol = 0;
  socklen_t length = 0;
  sockaddr_storage address{};
};

// At most this many addresses of a host are tried.
constexpr std::size_t kMaxAddresses = 16;

std::vector<Address> AddressesOf(const addrinfo* found) {
  std::vector<Address> addresses;
  for (const addrinfo* a = found; a != nullptr && addresses.size() < kMaxAddresses; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address;
    address.family = a->ai_family;
    address.type = a->ai_socktype;
    address.protocol = a->ai_protocol;
    address.length = a->ai_addrlen;
    std::memcpy(&address.address, a->ai_addr, a->ai_addrlen);
    addresses.push_back(address);
  }
  return addresses;
}

// The addresses of host for port, found before the deadline. A numeric address needs no name
// server. A name is looked up in a child process that is killed at the deadline: getaddrinfo
// waits for a name server that does not answer as long as resolv.conf lets it (twice 5 s by
// default), and nothing can cut that wait short in the process itself. Where no child can be
// made, a name is not looked up.
std::vector<Address> LookUpWithin(const std::string& host, int port, Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  const std::string service = std::to_string(port);
  addrinfo* found = nullptr;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) {
    std::vector<Address> addresses = AddressesOf(found);
    freeaddrinfo(found);
    return addresses;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {};
  UniqueFd reading(ends[0]), writing(ends[1]);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    reading.reset();
    // Gone with the process that waits for it, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    hints.ai_flags = AI_NUMERICSERV;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) _exit(1);
    const std::vector<Address> addresses = AddressesOf(found);
    // Less than a pipe holds: the write does not wait for the reader.
    const std::size_t size = addresses.size() * sizeof(Address);
    _exit(write(writing.get(), addresses.data(), size) == static_cast<ssize_t>(size) ? 0 : 1);
  }
  writing.reset();
  std::string bytes;
  bool ended = false;
  while (!ended && WaitFor(reading.get(), POLLIN, deadline)) {
    char buffer[sizeof(Address) * 4];
    const ssize_t got = read(reading.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = got == 0;
      break;
    }
    if (bytes.size() < kMaxAddresses * sizeof(Address)) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
  }
  if (!ended) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::vector<Address> addresses;
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return addresses;
  addresses.resize(std::min(bytes.size() / sizeof(Address), kMaxAddresses));
  std::memcpy(addresses.data(), bytes.data(), addresses.size() * sizeof(Address));
  return addresses;
}

UniqueFd ConnectTcp(const std::string& host, int port, Clock::time_point deadline) {
  UniqueFd fd;
  for (const Address& a : LookUpWithin(host, port, deadline)) {
    fd.reset(socket(a.family, a.type | SOCK_NONBLOCK | SOCK_CLOEXEC, a.protocol));
    if (fd.ok() &&
        ConnectWithin(fd.get(), reinterpret_cast<const sockaddr*>(&a.address), a.length,
                      deadline)) {
      return fd;
    }
    fd.reset();
  }
  return fd;
}

// A DISPLAY value as Xlib (xcb) reads it: [protocol/][host]:number[.screen].
struct DisplayName {
  std::string_view protocol;
  std::string host;
  int number = 0;
  int screen = 0;
};

bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<DisplayName> ParseDisplay(std::string_view display) {
  DisplayName name;
  if (const std::size_t slash = display.find('/');
      slash != std::string_view::npos && slash != 0 &&
      display.substr(0, slash).find(':') == std::string_view::npos) {
    name.protocol = display.substr(0, slash);
    display.remove_prefix(slash + 1);
  }
  const std::size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  name.host = std::string(display.substr(0, colon));
  std::string_view number = display.substr(colon + 1);
  const std::size_t dot = number.find('.');
  if (dot != std::string_view::npos) {
    // A screen that is no number is Xlib's trouble, not the connection's: screen 0.
    if (const std::string_view screen = number.substr(dot + 1); AllDigits(screen)) {
      name.screen = std::atoi(std::string(screen).c_str());
    }
    number = number.substr(0, dot);
  }
  if (!AllDigits(number)) return std::nullopt;
  name.number = std::atoi(std::string(number).c_str());
  return name;
}

// A socket connected to the server of a display: the local socket for no host or "unix" (the
// abstract one first, as on Linux), TCP port 6000 + number otherwise; a host that starts with
// "/" is the socket's own path.
UniqueFd ConnectToServer(DisplayName name, Clock::time_point deadline) {
  std::string& host = name.host;
  if (!host.empty() && host.front() == '/') return ConnectUnix(host, false, deadline);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if ((host.empty() || host == "unix") && name.protocol != "tcp") {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(name.number);
    if (UniqueFd fd = ConnectUnix(path, true, deadline); fd.ok()) return fd;
    if (UniqueFd fd = ConnectUnix(path, false, deadline); fd.ok() || !host.empty()) return fd;
    host = "localhost";
  }
  return ConnectTcp(host, 6000 + name.number, deadline);
}

// The Xauthority families (Xauth.h) that a connection's cookie may be filed under.
constexpr std::uint16_t kFamilyInternet = 0;
constexpr std::uint16_t kFamilyInternet6 = 6;
constexpr std::uint16_t kFamilyLocal = 256;
constexpr std::uint16_t kFamilyWild = 65535;

// Where the server is as the Xauthority file names it, as xcb finds it: a local socket and a
// loopback address are this host by its name, any other peer its address.
struct AuthAddress {
  std::uint16_t family;
  std::string address;
};

std::optional<AuthAddress> AuthAddressOf(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return std::nullopt;
  const auto bytes = [](const void* data, std::size_t size) {
    return std::string(static_cast<const char*>(data), size);
  };
  if (peer.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(peer);
    const auto* a = reinterpret_cast<const unsigned char*>(&in.sin_addr);
    if (a[0] != 127) return AuthAddress{kFamilyInternet, bytes(a, 4)};
  } else if (peer.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
    if (!IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr)) {
      if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
        const auto* a = reinterpret_cast<const unsigned char*>(&in6.sin6_addr) + 12;
        if (a[0] != 127) return AuthAddress{kFamilyInternet, bytes(a, 4)};
      } else {
        return AuthAddress{kFamilyInternet6, bytes(&in6.sin6_addr, 16)};
      }
    }
  } else if (peer.ss_family != AF_UNIX) {
    return std::nullopt;
  }
  char host[256];
  if (gethostname(host, sizeof host) != 0) return std::nullopt;
  host[sizeof host - 1] = '\0';
  return AuthAddress{kFamilyLocal, host};
}

// A user's Xauthority file holds a few entries; a larger one is not read.
constexpr off_t kMaxAuthorityFile = 1 << 20;
constexpr std::string_view kMagicCookie = "MIT-MAGIC-COOKIE-1";

struct Cookie {
  std::string name, data;
};

// The first MIT-MAGIC-COOKIE-1 entry of the user's Xauthority file ($XAUTHORITY, else
// ~/.Xauthority) for the server at address and display number, as libXau picks it: its family
// and address match or the entry is for any address, and its number matches or is empty.
std::optional<Cookie> FindCookie(const AuthAddress& address, int number) {
  std::string path;
  if (const char* file = std::getenv("XAUTHORITY"); file != nullptr && file[0] != '\0') {
    path = file;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    path = std::string(home) + "/.Xauthority";
  } else {
    return std::nullopt;
  }
  UniqueFd fd;
  off_t size = 0;
  if (!posix::OpenRegularFile(path, O_RDONLY, fd, &size).ok() || size > kMaxAuthorityFile) {
    return std::nullopt;
  }
  std::string text;
  text.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  // Each entry: a family (16 bits, big-endian), then address, number, name and data, each a
  // 16-bit big-endian length and that many bytes.
  std::size_t at = 0;
  const auto u16 = [&](std::uint16_t& value) {
    if (text.size() - at < 2) return false;
    value = static_cast<std::uint16_t>(static_cast<unsigned char>(text[at]) << 8 |
                                       static_cast<unsigned char>(text[at + 1]));
    at += 2;
    return true;
  };
  const auto field = [&](std::string_view& value) {
    std::uint16_t length;
    if (!u16(length) || text.size() - at < length) return false;
    value = std::string_view(text).substr(at, length);
    at += length;
    return true;
  };
  const std::string display_number = std::to_string(number);
  for (;;) {
    std::uint16_t family;
    std::string_view entry_address, entry_number, name, data;
    if (!u16(family) || !field(entry_address) || !field(entry_number) || !field(name) ||
        !field(data)) {
      return std::nullopt;
    }
    const bool address_matches =
        family == kFamilyWild || (family == address.family && entry_address == address.address);
    if (address_matches && (entry_number.empty() || entry_number == display_number) &&
        name == kMagicCookie) {
      return Cookie{std::string(name), std::string(data)};
    }
  }
}

void AppendPadded(std::vector<unsigned char>& out, std::string_view bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
  out.resize((out.size() + 3) / 4 * 4, 0);
}

// A connection to display's server that has sent the set-up request: byte order, protocol
// 11.0, the cookie where there is one. fd is not ok when it could not be made or sent in time.
struct SetUp {
  UniqueFd fd;
  DisplayName name;
};

SetUp SendSetUp(const char* display, Clock::time_point deadline, bool with_cookie) {
  SetUp setup;
  if (display == nullptr || display[0] == '\0') return setup;
  std::optional<DisplayName> name = ParseDisplay(display);
  if (!name) return setup;
  setup.name = *name;
  UniqueFd fd = ConnectToServer(*name, deadline);
  if (!fd.ok()) return setup;
  std::optional<Cookie> cookie;
  if (with_cookie) {
    if (const std::optional<AuthAddress> address = AuthAddressOf(fd.get())) {
      cookie = FindCookie(*address, name->number);
    }
  }
  const auto name_length = static_cast<std::uint16_t>(cookie ? cookie->name.size() : 0);
  const auto data_length = static_cast<std::uint16_t>(cookie ? cookie->data.size() : 0);
  std::vector<unsigned char> request = {'l', 0, 11, 0, 0, 0};
  formats::AppendLe16(request, name_length);
  formats::AppendLe16(request, data_length);
  request.insert(request.end(), {0, 0});
  if (cookie) {
    AppendPadded(request, cookie->name);
    AppendPadded(request, cookie->data);
  }
  if (!WaitFor(fd.get(), POLLOUT, deadline) ||
      send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(request.size())) {
    return setup;
  }
  setup.fd = std::move(fd);
  return setup;
}

// Reads exactly size bytes into out before the deadline.
bool ReceiveWithin(int fd, unsigned char* out, std::size_t size, Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < size) {
    if (!WaitFor(fd, POLLIN, deadline)) return false;
    const ssize_t n = recv(fd, out + got, size - got, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The root depth of screen in a successful set-up reply (little-endian, as asked); nullopt for
// one that does not hold that screen whole.
std::optional<int> RootDepthOf(const std::vector<unsigned char>& reply, int screen) {
  // The fixed part: 40 bytes, the vendor's name at 24 (its length) and 40, the number of
  // screens at 28 and of pixmap formats at 29, 8 bytes each.
  constexpr std::size_t kFixed = 40;
  if (reply.size() < kFixed || reply[0] != 1) return std::nullopt;
  const std::size_t vendor = formats::LoadLe16(reply.data() + 24);
  const std::size_t screens = reply[28];
  const std::size_t pixmap_formats = reply[29];
  std::size_t at = kFixed + (vendor + 3) / 4 * 4 + 8 * pixmap_formats;
  if (screen < 0 || static_cast<std::size_t>(screen) >= screens) return std::nullopt;
  // Each screen: 40 bytes (its root depth at 38, its number of depths at 39), then each depth:
  // 8 bytes (its number of visuals at 2) and 24 bytes for each visual.
  constexpr std::size_t kScreen = 40, kDepth = 8, kVisual = 24;
  for (int i = 0;; ++i) {
    if (reply.size() < kScreen || at > reply.size() - kScreen) return std::nullopt;
    if (i == screen) {
      const int depth = reply[at + 38];
      if (depth < 1 || depth > 32) return std::nullopt;
      return depth;
    }
    const std::size_t depths = reply[at + 39];
    at += kScreen;
    for (std::size_t d = 0; d < depths; ++d) {
      if (reply.size() < kDepth || at > reply.size() - kDepth) return std::nullopt;
      const std::size_t visuals = formats::LoadLe16(reply.data() + at + 2);
      at += kDepth + kVisual * visuals;
    }
  }
}

}  // namespace

bool XServerAnswers(const char* display, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  // Any reply (refused for want of authorization included) shows a server that answers.
  SetUp setup = SendSetUp(display, deadline, false);
  unsigned char reply;
  return setup.fd.ok() && ReceiveWithin(setup.fd.get(), &reply, 1, deadline);
}

std::optional<int> XRootDepth(const char* display, std::chrono::milliseconds limit,
                              UniqueFd* kept) {
  const Clock::time_point deadline = Clock::now() + limit;
  SetUp setup = SendSetUp(display, deadline, true);
  if (!setup.fd.ok()) return std::nullopt;
  // 8 bytes, the rest's length in 4-byte units at 6: at most 256 KiB in all.
  std::vector<unsigned char> reply(8);
  if (!ReceiveWithin(setup.fd.get(), reply.data(), reply.size(), deadline) || reply[0] != 1) {
    return std::nullopt;
  }
  reply.resize(8 + 4 * std::size_t{formats::LoadLe16(reply.data() + 6)});
  if (!ReceiveWithin(setup.fd.get(), reply.data() + 8, reply.size() - 8, deadline)) {
    return std::nullopt;
  }
  const std::optional<int> depth = RootDepthOf(reply, setup.name.screen);
  if (depth && kept != nullptr) *kept = std::move(setup.fd);
  return depth;
}

}  // namespace platform::posix
