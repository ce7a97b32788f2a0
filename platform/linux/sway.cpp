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

#include "formats/little_endian.h"
#include "platform/linux/desktops.h"
#include "platform/posix/unique_fd.h"

namespace platform::desktops {

namespace {

using posix::UniqueFd;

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

// Waits until fd is ready for events or the deadline has passed.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(left));
    if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (n < 0 && errno != EINTR) return false;
  }
}

bool SendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!WaitFor(fd, POLLOUT, deadline)) return false;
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
    if (!WaitFor(fd, POLLIN, deadline)) return false;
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
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) return std::nullopt;
    int error = 0;
    socklen_t length = sizeof error;
    if (!WaitFor(fd.get(), POLLOUT, deadline) ||
        getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      return std::nullopt;
    }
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

// The little of JSON that GET_OUTPUTS' reply needs: a value parsed whole, with every kind of
// value read (and the ones not needed dropped), nesting bounded.
struct Json {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  const Json* Member(std::string_view key) const {
    for (const auto& [name, value] : members) {
      if (name == key) return &value;
    }
    return nullptr;
  }
};

class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  // The one value that the whole text holds; nullopt for anything else.
  std::optional<Json> Parse() {
    Json value;
    if (!Value(value, 0)) return std::nullopt;
    SkipBlanks();
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  static constexpr int kMaxDepth = 32;

  void SkipBlanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool Take(char c) {
    SkipBlanks();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool Value(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    SkipBlanks();
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{':
        out.type = Json::Type::kObject;
        ++at_;
        if (Take('}')) return true;
        do {
          SkipBlanks();
          std::string key;
          if (!String(key) || !Take(':')) return false;
          Json member;
          if (!Value(member, depth + 1)) return false;
          out.members.emplace_back(std::move(key), std::move(member));
        } while (Take(','));
        return Take('}');
      case '[':
        out.type = Json::Type::kArray;
        ++at_;
        if (Take(']')) return true;
        do {
          Json item;
          if (!Value(item, depth + 1)) return false;
          out.items.push_back(std::move(item));
        } while (Take(','));
        return Take(']');
      case '"':
        out.type = Json::Type::kString;
        return String(out.text);
      case 't':
        out.type = Json::Type::kBool;
        out.boolean = true;
        return Word("true");
      case 'f':
        out.type = Json::Type::kBool;
        return Word("false");
      case 'n':
        return Word("null");
      default:
        out.type = Json::Type::kNumber;
        return Number(out.number);
    }
  }

  bool Number(double& out) {
    const std::size_t start = at_;
    while (at_ < text_.size() && (std::strchr("+-.eE", text_[at_]) != nullptr ||
                                  (text_[at_] >= '0' && text_[at_] <= '9'))) {
      ++at_;
    }
    if (at_ == start) return false;
    char* end = nullptr;
    const std::string digits(text_.substr(start, at_ - start));
    out = std::strtod(digits.c_str(), &end);
    return end == digits.c_str() + digits.size();
  }

  static void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  bool Hex4(std::uint32_t& out) {
    if (text_.size() - at_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  bool String(std::string& out) {
    if (at_ >= text_.size() || text_[at_] != '"') return false;
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t c1 = 0;
          if (!Hex4(c1)) return false;
          // A surrogate pair is one character; a lone half stands for U+FFFD.
          if (c1 >= 0xD800 && c1 < 0xDC00 && Word("\\u")) {
            std::uint32_t c2 = 0;
            if (!Hex4(c2)) return false;
            c1 = c2 >= 0xDC00 && c2 < 0xE000 ? 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00)
                                             : 0xFFFD;
          } else if (c1 >= 0xD800 && c1 < 0xE000) {
            c1 = 0xFFFD;
          }
          AppendUtf8(out, c1);
          break;
        }
        default:
          out += e;  // '"', '\\' and '/' stand for themselves
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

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

// An integer member of a rectangle object; nullopt when it is missing or out of range.
std::optional<int> IntMember(const Json& object, std::string_view key) {
  const Json* value = object.Member(key);
  if (value == nullptr || value->type != Json::Type::kNumber || value->number < -(1 << 20) ||
      value->number > (1 << 20)) {
    return std::nullopt;
  }
  return static_cast<int>(value->number);
}

// The active outputs in GET_OUTPUTS' reply, with their rectangles in the layout's logical
// coordinates; nullopt for a reply that is not such a list.
std::optional<std::vector<Monitor>> ActiveOutputs(std::string_view reply) {
  const std::optional<Json> outputs = JsonParser(reply).Parse();
  if (!outputs || outputs->type != Json::Type::kArray) return std::nullopt;
  std::vector<Monitor> monitors;
  for (const Json& output : outputs->items) {
    if (output.type != Json::Type::kObject) return std::nullopt;
    const Json* active = output.Member("active");
    if (active == nullptr || active->type != Json::Type::kBool || !active->boolean) continue;
    const Json* name = output.Member("name");
    const Json* rect = output.Member("rect");
    if (name == nullptr || name->type != Json::Type::kString || rect == nullptr ||
        rect->type != Json::Type::kObject) {
      return std::nullopt;
    }
    Monitor m;
    m.name = name->text;
    const auto x = IntMember(*rect, "x"), y = IntMember(*rect, "y");
    const auto width = IntMember(*rect, "width"), height = IntMember(*rect, "height");
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
    m.x = *x;
    m.y = *y;
    m.width = *width;
    m.height = *height;
    monitors.push_back(std::move(m));
  }
  return monitors;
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
    std::optional<std::vector<Monitor>> outputs = ActiveOutputs(*reply);
    if (!outputs) return std::nullopt;
    MonitorLayout layout;
    if (outputs->size() < 2) return layout;
    for (const Monitor& m : *outputs) {
      if (!PlainName(m.name)) return layout;
    }
    layout.mode = MonitorLayout::Mode::kEach;
    layout.monitors = std::move(*outputs);
    return layout;
  }

  bool RecordEach(const MonitorLayout&, std::span<const std::string>, Placement) override {
    return false;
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

std::unique_ptr<Way> NewSway() { return std::make_unique<Sway>(); }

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

}  // namespace platform::desktops
