// sway, and the compositors that speak its IPC: the wallpaper is an "output * bg" command sent
// over $SWAYSOCK, or one "output <name> bg" for each output (named by GET_OUTPUTS) for a picture
// each. sway reads nothing of its own at login but the user's config file, so there is nothing
// to record; each command starts a new swaybg, which reads the file anew, so the same command
// shows new bytes at the same path.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktops/linux/backends.h"
#include "desktops/linux/desktops.h"
#include "desktops/linux/sway_outputs.h"
#include "formats/little_endian.h"
#include "platform/posix/socket_wait.h"
#include "platform/posix/unique_fd.h"

namespace desktops {

namespace {

using platform::posix::UniqueFd;

constexpr std::string_view kMagic = "i3-ipc";
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kGetOutputs = 3;
constexpr std::size_t kHeaderSize = 14;  // magic, payload length, message type
// A compositor that does not answer within this is taken as gone.
constexpr std::chrono::milliseconds kTimeout{1500};

// The path as one argument of a sway command. The argument goes through three parsers: sway's
// command splitter (double quotes keep ';', ',' and blanks in, and a backslash keeps a quote
// from ending it, the backslash itself staying), its "$name" variables ("$$" is a plain '$'),
// and then wordexp, as a shell word. So the word is single-quoted for wordexp, inside double
// quotes for sway; within it a ' is closed, escaped and reopened as '\'', a " as '\"' (the
// backslash, kept by sway, is what wordexp takes away), and a blank as '\ ', because sway
// puts a backslash between two blanks before wordexp sees them. Every '$' is doubled, and one
// that follows a backslash also gets a closed and reopened quote between them: sway takes
// "\$" for an escaped '$' and leaves it as it is, so that the doubled '$' after it would
// expand a variable. A newline cannot be passed.
std::optional<std::string> QuotedPath(std::string_view path) {
  std::string word = "\"'";
  char previous = '\0';
  for (char c : path) {
    if (c == '$' && previous == '\\') word += "''";
    previous = c;
    switch (c) {
      case '\n':
        return std::nullopt;
      case '\'':
        word += "'\\''";
        break;
      case '"':
        word += "'\\\"'";
        break;
      case ' ':
        word += "'\\ '";
        break;
      case '$':
        word += "$$";
        break;
      default:
        word += c;
    }
  }
  word += "'\"";
  return word;
}

using Clock = std::chrono::steady_clock;

bool SendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!platform::posix::WaitFor(fd, POLLOUT, deadline)) return false;
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool ReceiveAll(int fd, char* out, std::size_t size, Clock::time_point deadline) {
  while (size != 0) {
    if (!platform::posix::WaitFor(fd, POLLIN, deadline)) return false;
    const ssize_t n = recv(fd, out, size, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string Header(std::uint32_t length, std::uint32_t type) {
  std::string h(kMagic);
  formats::AppendLe32(h, length);
  formats::AppendLe32(h, type);
  return h;
}

// The reply to a command list: a JSON array with one {"success": ...} object per command.
bool AllSucceeded(std::string_view reply) {
  constexpr std::string_view kKey = "\"success\"";
  bool any = false;
  for (std::size_t at = reply.find(kKey); at != std::string_view::npos;
       at = reply.find(kKey, at + 1)) {
    std::size_t i = at + kKey.size();
    auto skip_blanks = [&] {
      while (i < reply.size() &&
             (reply[i] == ' ' || reply[i] == '\t' || reply[i] == '\n' || reply[i] == '\r')) {
        ++i;
      }
    };
    skip_blanks();
    if (i >= reply.size() || reply[i] != ':') return false;
    ++i;
    skip_blanks();
    if (reply.substr(i, 4) != "true") return false;
    any = true;
  }
  return any;
}

// Sends one message of type and reads its reply; nullopt when sway is not there or does not
// answer in time.
std::optional<std::string> Exchange(const std::string& socket_path, std::uint32_t type,
                                    const std::string& payload) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.ok()) return std::nullopt;
  const auto deadline = Clock::now() + kTimeout;
  if (!platform::posix::ConnectWithin(fd.get(), reinterpret_cast<const sockaddr*>(&address),
                                      sizeof address, deadline)) {
    return std::nullopt;
  }
  if (!SendAll(fd.get(), Header(static_cast<std::uint32_t>(payload.size()), type) + payload,
               deadline)) {
    return std::nullopt;
  }
  char header[kHeaderSize];
  if (!ReceiveAll(fd.get(), header, sizeof header, deadline)) return std::nullopt;
  if (std::string_view(header, kMagic.size()) != kMagic) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(header);
  const std::uint32_t length = formats::LoadLe32(bytes + 6);
  const std::uint32_t reply_type = formats::LoadLe32(bytes + 10);
  // Replies are small; anything this large is not sway's.
  if (reply_type != type || length > (1u << 20)) return std::nullopt;
  std::string reply(length, '\0');
  if (!ReceiveAll(fd.get(), reply.data(), reply.size(), deadline)) return std::nullopt;
  return reply;
}

// Sends one RUN_COMMAND (a list of commands); false when sway is not there, does not answer in
// time, or refused any of them.
bool RunCommand(const std::string& socket_path, const std::string& command) {
  const std::optional<std::string> reply = Exchange(socket_path, kRunCommand, command);
  return reply && AllSucceeded(*reply);
}

// A name that reaches sway's output command as it is: no quote, blank, '$', ',' or ';' that its
// command parser would take for something else, and not the wildcard.
bool PlainName(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == ':';
    if (!plain) return false;
  }
  return true;
}

const char* SwaySocket() {
  const char* socket_path = std::getenv("SWAYSOCK");
  return socket_path == nullptr || socket_path[0] == '\0' ? nullptr : socket_path;
}

// The command that shows the picture at path on output ("*" for all), or nullopt when the
// file cannot be read or its path cannot be passed.
std::optional<std::string> BgCommand(std::string_view output, const std::string& path,
                                     Placement placement) {
  // sway says yes to a file that is not there and shows its colour instead.
  const std::optional<std::string> absolute = AbsolutePath(path);
  if (!absolute || access(absolute->c_str(), R_OK) != 0) return std::nullopt;
  const std::optional<std::string> word = QuotedPath(*absolute);
  if (!word) return std::nullopt;
  // Black around a centred or fitted picture, as on the X root and on Windows.
  return "output " + std::string(output) + " bg " + *word + " " + WlrootsMode(placement) +
         " #000000";
}

class Sway : public Way {
 public:
  bool Record(const std::string&, Placement) override { return false; }

  bool Show(const std::string& path, Placement placement) override {
    const char* socket_path = SwaySocket();
    if (socket_path == nullptr) return false;
    const std::optional<std::string> command = BgCommand("*", path, placement);
    return command && RunCommand(socket_path, *command);
  }

  // A picture each for two outputs or more, when every output's name can be passed.
  std::optional<MonitorLayout> Monitors() override {
    const char* socket_path = SwaySocket();
    if (socket_path == nullptr) return std::nullopt;
    const std::optional<std::string> reply = Exchange(socket_path, kGetOutputs, "");
    if (!reply) return std::nullopt;
    std::optional<std::vector<Monitor>> outputs = ParseSwayOutputs(*reply);
    if (!outputs) return std::nullopt;
    return EachOutputLayout(std::move(*outputs),
                            [](const std::string& name) { return PlainName(name); });
  }

  // The box around its active outputs.
  std::optional<Rect> Screen() override {
    const char* socket_path = SwaySocket();
    if (socket_path == nullptr) return std::nullopt;
    const std::optional<std::string> reply = Exchange(socket_path, kGetOutputs, "");
    if (!reply) return std::nullopt;
    const std::optional<std::vector<Monitor>> outputs = ParseSwayOutputs(*reply);
    return outputs ? ScreenAround(*outputs) : std::nullopt;
  }

  // All outputs in one command list, which sway carries out in one go.
  bool ShowEach(const MonitorLayout& layout, std::span<const std::string> paths,
                Placement placement) override {
    const char* socket_path = SwaySocket();
    if (socket_path == nullptr || layout.mode != MonitorLayout::Mode::kEach ||
        layout.monitors.empty() || paths.size() != layout.monitors.size()) {
      return false;
    }
    std::string commands;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (!PlainName(layout.monitors[i].name)) return false;
      const std::optional<std::string> command =
          BgCommand(layout.monitors[i].name, paths[i], placement);
      if (!command) return false;
      if (!commands.empty()) commands += "; ";
      commands += *command;
    }
    return RunCommand(socket_path, commands);
  }
};

}  // namespace

MonitorLayout EachOutputLayout(std::vector<Monitor> outputs, bool (*usable)(const std::string&)) {
  MonitorLayout layout;
  if (outputs.size() < 2) return layout;
  for (const Monitor& m : outputs) {
    if (!usable(m.name)) return layout;
  }
  layout.mode = MonitorLayout::Mode::kEach;
  layout.monitors = std::move(outputs);
  return layout;
}

std::optional<std::string> AbsolutePath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  if (path[0] == '/') return path;
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return std::nullopt;
  std::string absolute = std::string(cwd) + "/" + path;
  std::free(cwd);
  return absolute;
}

const char* WlrootsMode(Placement placement) {
  switch (placement) {
    case Placement::kCentre:
      return "center";
    case Placement::kTile:
      return "tile";
    case Placement::kStretch:
      return "stretch";
    case Placement::kFit:
      return "fit";
    case Placement::kFill:
    case Placement::kSpan:
      return "fill";
  }
  return "center";
}

namespace {

std::unique_ptr<Way> NewSway() { return std::make_unique<Sway>(); }

// sway itself, and wherever its socket is named.
constexpr std::string_view kSwayDesktops[] = {"sway"};
constexpr std::string_view kSwaySessions[] = {"sway"};
constexpr Backend kSway{.name = "sway",
                        .rank = 50,
                        .current_desktops = kSwayDesktops,
                        .session_words = kSwaySessions,
                        .fallback = Backend::Fallback::kWhereSet,
                        .variable = "SWAYSOCK",
                        .make = NewSway};
const BackendRegistration kSwayRegistration(kSway);

}  // namespace

}  // namespace desktops
