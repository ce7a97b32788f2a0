// LXDE and Raspberry Pi OS: pcmanfm's desktop ("pcmanfm --desktop --profile LXDE", or LXDE-pi,
// on X and on Raspberry Pi OS's Wayland compositors) draws the wallpaper in a window of its own.
// The profile's desktop-items-<N>.conf keeps it ([*] wallpaper and wallpaper_mode), read when
// the desktop starts; while it runs, "pcmanfm --set-wallpaper FILE --wallpaper-mode MODE"
// hands the picture to it over its socket, and it shows it at once (a replaced file at the
// same path too) and saves it. That command starts a pcmanfm of its own where none listens, so
// it is run only where one listens on pcmanfm's socket.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "desktops/linux/backends.h"
#include "desktops/linux/desktop_files.h"
#include "desktops/linux/desktops.h"
#include "desktops/linux/program.h"
#include "desktops/linux/randr.h"
#include "formats/ascii.h"
#include "formats/ini_text.h"

namespace desktops {

namespace {

constexpr char kSection[] = "*";
// How long the command may take: it hands its arguments over and ends within milliseconds.
constexpr std::chrono::milliseconds kCommandLimit{2000};

// pcmanfm's wallpaper_mode of a placement.
const char* WallpaperMode(Placement placement) {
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
      return "crop";
    case Placement::kSpan:
      return "screen";  // one picture over the whole screen
  }
  return "center";
}

// The socket the running pcmanfm listens on, named as it names it: in $XDG_RUNTIME_DIR (GLib's
// user runtime folder, else its cache folder), after $DISPLAY's host and display number.
std::string SocketPath() {
  std::string folder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0]) {
    folder = runtime;
  } else if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0]) {
    folder = cache;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0]) {
    folder = std::string(home) + "/.cache";
  } else {
    return "";
  }
  std::string host;
  int number = 0;
  if (const char* display = std::getenv("DISPLAY"); display != nullptr) {
    const std::string_view d = display;
    const std::size_t colon = d.rfind(':');
    if (colon != std::string_view::npos) {
      host = std::string(d.substr(0, colon));
      number = std::atoi(display + colon + 1);
    }
  }
  return folder + "/pcmanfm-socket-" + host + "-" + std::to_string(number);
}

// Whether a pcmanfm listens on its socket, as the kernel's list of Unix sockets tells (a
// socket file left by one that is gone is in no such list). No connection is made to ask: the
// running pcmanfm takes one that sends nothing as a request to open a folder window.
bool PcmanfmRuns() {
  const std::string path = SocketPath();
  const std::optional<std::string> sockets = ReadSmallFile("/proc/net/unix");
  if (path.empty() || !sockets) return false;
  constexpr unsigned long kListening = 0x10000;  // __SO_ACCEPTCON
  std::size_t start = sockets->find('\n');
  while (start != std::string::npos && start + 1 < sockets->size()) {
    const std::size_t end = sockets->find('\n', start + 1);
    const std::string line = sockets->substr(start + 1, end - start - 1);
    start = end;
    // "Num: RefCount Protocol Flags Type St Inode Path"
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, name;
    if (!(fields >> num >> refs >> protocol >> flags >> type >> state >> inode)) continue;
    std::getline(fields >> std::ws, name);
    if (name == path && (std::strtoul(flags.c_str(), nullptr, 16) & kListening) != 0) return true;
  }
  return false;
}

// Hands the picture to the running pcmanfm.
bool Tell(const std::string& file, Placement placement) {
  if (!PcmanfmRuns()) return false;
  return RunProgram({"pcmanfm", "--set-wallpaper", file, "--wallpaper-mode",
                     WallpaperMode(placement)},
                    kCommandLimit) == 0;
}

// The profile the session starts the desktop with: Raspberry Pi OS's sessions (LXDE-pi-x,
// LXDE-pi-wayfire, LXDE-pi-labwc) start it with LXDE-pi, LXDE's with LXDE.
std::string SessionProfile() {
  const char* session = std::getenv("DESKTOP_SESSION");
  const std::string lower = formats::AsciiLower(session == nullptr ? "" : session);
  return lower == "lxde-pi" || lower.rfind("lxde-pi-", 0) == 0 ? "LXDE-pi" : "LXDE";
}

// Whether the session says it is LXDE's (XDG_CURRENT_DESKTOP or DESKTOP_SESSION): Raspberry Pi
// OS's Wayland sessions name their compositor in XDG_CURRENT_DESKTOP, the same compositors that
// others run without pcmanfm, whose settings are then left alone.
bool LxdeSession() {
  for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && formats::AsciiLower(value).find("lxde") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A value as GLib's key files keep it: backslash escapes for the backslash, line breaks, tabs
// and a leading blank.
std::string KeyFileString(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case ' ':
        out += i == 0 ? "\\s" : " ";
        break;
      default:
        out += text[i];
    }
  }
  return out;
}

// The profile's desktop-items-<N>.conf with the picture and its mode, their other settings
// kept: each desktop's file there is, or the first one, from the system's defaults where the
// profile has none yet.
bool WriteSettings(const std::string& profile, const std::string& file, Placement placement) {
  const std::string home = ConfigHome();
  if (home.empty()) return false;
  const std::string folder = home + "/pcmanfm/" + profile;
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("desktop-items-", 0) == 0 && name.size() > 19 &&
        name.substr(name.size() - 5) == ".conf") {
      files.push_back(entry.path().string());
    }
  }
  std::string first = "";
  if (files.empty()) {
    files.push_back(folder + "/desktop-items-0.conf");
    for (const std::string& dir : ConfigDirs()) {
      if (std::optional<std::string> text =
              ReadSmallFile(dir + "/pcmanfm/" + profile + "/desktop-items-0.conf")) {
        first = *text;
        break;
      }
    }
  }
  for (const std::string& path : files) {
    std::optional<std::string> text = ReadSmallFile(path);
    if (!text) text = first;
    std::string updated = formats::ini::Set(*text, kSection, "wallpaper_mode", WallpaperMode(placement));
    // One picture for every workspace, as the command sets it.
    updated = formats::ini::Set(updated, kSection, "wallpaper_common", "1");
    updated = formats::ini::Set(updated, kSection, "wallpaper", KeyFileString(file));
    if (!ReplaceSmallFile(path, updated)) return false;
  }
  return true;
}

class Pcmanfm : public Way {
 public:
  // The running desktop saves what it is told; without it, the profile's files take it.
  bool Record(const std::string& path, Placement placement) override {
    const std::optional<std::string> file = DesktopPath(path);
    if (!file) return false;
    if (PcmanfmRuns()) return Tell(*file, placement);
    return LxdeSession() && WriteSettings(SessionProfile(), *file, placement);
  }

  bool Show(const std::string& path, Placement placement) override {
    const std::optional<std::string> file = DesktopPath(path);
    return file && Tell(*file, placement);
  }

  // One picture for the whole screen, spanned over it ("screen"), composed by the run.
  std::optional<MonitorLayout> Monitors() override {
    if (!PcmanfmRuns()) return std::nullopt;
    return ComposedLayout(SpanExtent::kRoot);
  }

  // The root window the running desktop lays the picture out on.
  std::optional<Rect> Screen() override {
    if (!PcmanfmRuns()) return std::nullopt;
    return RootScreen();
  }
};

std::unique_ptr<Way> NewPcmanfm() { return std::make_unique<Pcmanfm>(); }

// Raspberry Pi OS runs pcmanfm's desktop on labwc and wayfire too: where it runs there, it is
// told before a swaybg would be started under its window.
constexpr std::string_view kLxdeDesktops[] = {"lxde", "labwc", "wayfire"};
// "LXDE-pi-wayfire" holds the word lxde.
constexpr std::string_view kLxdeSessions[] = {"lxde"};
constexpr Backend kLxde{.name = "lxde",
                        .rank = 36,
                        .current_desktops = kLxdeDesktops,
                        .session_words = kLxdeSessions,
                        .make = NewPcmanfm};
const BackendRegistration kLxdeRegistration(kLxde);

}  // namespace

}  // namespace desktops
