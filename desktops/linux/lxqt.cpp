// LXQt (and Lubuntu): pcmanfm-qt's desktop draws the wallpaper in a window over the X root. Its
// profile's settings.conf keeps it ([Desktop] Wallpaper and WallpaperMode), read when it
// starts; while it runs it is told over the session bus (org.pcmanfm.PCManFM's setWallpaper,
// the call "pcmanfm-qt --set-wallpaper FILE --wallpaper-mode MODE" makes) and saves that file
// itself, also when it ends: a file written beside a running one would be overwritten.
//
// Before 1.4 that call knows no zoom and leaves the mode it saves as it was, and every version
// shows nothing new for the path it shows already (and, before 1.4, the scaled copy it cached
// for that path). So the running desktop is given the picture laid out at its size as the bare
// X root lays it out, shown stretched, which every version shows pixel for pixel and keeps as
// it is whatever its saved mode; the copy alternates between two names, so that each run's is
// a path the desktop does not show yet.
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktops/linux/backends.h"
#include "desktops/linux/desktop_files.h"
#include "desktops/linux/desktops.h"
#include "desktops/linux/laid_out_picture.h"
#include "desktops/linux/randr.h"
#include "desktops/linux/session_bus.h"
#include "desktops/linux/x_open.h"
#include "formats/ini_text.h"

// X11 defines macros such as None, Status and Bool: after every other header.
#include <X11/Xlib.h>

namespace desktops {

namespace {

constexpr char kService[] = "org.pcmanfm.PCManFM";
constexpr char kObject[] = "/Application";
constexpr char kInterface[] = "org.pcmanfm.Application";
// The profile LXQt's session starts the desktop with (its autostart entry, lxqt-desktop).
constexpr char kLxqtProfile[] = "lxqt";
constexpr char kSection[] = "Desktop";
// The two names of the laid-out copy, taken in turn.
constexpr std::string_view kCopies[] = {"lxqt-1", "lxqt-2"};

// pcmanfm-qt's WallpaperMode of a placement; it has no span, which fills each screen.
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
    case Placement::kSpan:
      return "zoom";
  }
  return "center";
}

// A string as QSettings writes it into an INI file, which reads back as text whatever its
// characters: backslash escapes, quotes around one holding a separator (',' would read as a
// list, ';' as a comment) and every character past ASCII as "\x" and its UTF-16 unit (Qt 5
// reads the file's bytes as Latin-1 otherwise). text is UTF-8.
std::string QSettingsString(std::string_view text) {
  std::string out;
  bool quoted = text.find_first_of(",;=#") != std::string_view::npos || text.empty() ||
                text.front() == ' ' || text.back() == ' ';
  if (!text.empty() && text.front() == '@') out += '@';  // "@Variant(...)" is no text
  const auto hex = [&out](unsigned unit) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(unit >> shift) & 0xf];
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '\\' || c == '"') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20 || c == 0x7f) {
        hex(c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    std::uint32_t code = c & (length == 4 ? 0x07 : length == 3 ? 0x0f : 0x1f);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      hex(0xd800 + (code >> 10));
      hex(0xdc00 + (code & 0x3ff));
    } else {
      hex(code);
    }
    i += length;
  }
  if (quoted) return "\"" + out + "\"";
  return out;
}

// A profile's name as pcmanfm-qt makes a folder of it: a plain name.
bool PlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::string SettingsFile(const std::string& profile) {
  const std::string home = ConfigHome();
  if (home.empty()) return "";
  return home + "/pcmanfm-qt/" + profile + "/settings.conf";
}

// The profile's settings as pcmanfm-qt would read them: the user's file, else the first
// system one (LXQt's session adds /usr/share to $XDG_CONFIG_DIRS for its defaults), else none.
std::string SettingsText(const std::string& profile) {
  if (std::optional<std::string> text = ReadSmallFile(SettingsFile(profile))) return *text;
  for (const std::string& dir : ConfigDirs()) {
    if (std::optional<std::string> text =
            ReadSmallFile(dir + "/pcmanfm-qt/" + profile + "/settings.conf")) {
      return *text;
    }
  }
  return "";
}

// The profile's settings file with the picture and its mode, its other settings kept: what
// the desktop reads when it starts next.
bool WriteSettings(const std::string& profile, const std::string& file, Placement placement) {
  const std::string path = SettingsFile(profile);
  if (path.empty()) return false;
  std::string text = SettingsText(profile);
  text = formats::ini::Set(text, kSection, "Wallpaper", QSettingsString(file));
  text = formats::ini::Set(text, kSection, "WallpaperMode", WallpaperMode(placement));
  return ReplaceSmallFile(path, text);
}

// Whether pcmanfm-qt runs with its desktop on this session bus.
bool DesktopRuns(SessionBus& bus) {
  if (!bus.NameHasOwner(kService)) return false;
  const SessionBus::Reply reply =
      bus.Call(kService, kObject, "org.freedesktop.DBus.Properties", "Get",
               g_variant_new("(ss)", kInterface, "desktopManagerEnabled"), "(v)",
               /*start_service=*/false);
  if (!reply.value) return false;
  Variant value(g_variant_get_child_value(reply.value.get(), 0));
  Variant inner(g_variant_get_variant(value.get()));
  return g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN) &&
         g_variant_get_boolean(inner.get());
}

// The profile the running pcmanfm-qt was started with (its --profile, else "default");
// nullopt when its process cannot be told.
std::optional<std::string> RunningProfile(SessionBus& bus) {
  const SessionBus::Reply reply =
      bus.Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
               "GetConnectionUnixProcessID", g_variant_new("(s)", kService), "(u)", false);
  if (!reply.value) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply.value.get(), "(u)", &pid);
  const std::vector<std::string> args = CommandLineOf(static_cast<pid_t>(pid));
  if (args.empty()) return std::nullopt;
  std::string profile = OptionOf(args, "profile", 'p').value_or("default");
  if (!PlainName(profile)) return std::nullopt;
  return profile;
}

int IgnoreXError(::Display*, XErrorEvent*) { return 0; }

// The X root's size and its RandR monitors, as the desktop's window covers them.
struct Screen {
  int width = 0, height = 0;
  std::vector<Rect> monitors;
};

std::optional<Screen> XScreen() {
  ::Display* display = OpenDisplayWithin();
  if (display == nullptr) return std::nullopt;
  const XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  XWindowAttributes root{};
  std::optional<Screen> screen;
  if (XGetWindowAttributes(display, DefaultRootWindow(display), &root) != 0) {
    screen.emplace();
    screen->width = root.width;
    screen->height = root.height;
    for (const Monitor& m :
         RandrMonitorsOnRoot(display, root.width, root.height, /*output_names=*/false)) {
      screen->monitors.push_back(m.rect);
    }
  }
  XSync(display, False);
  XCloseDisplay(display);
  XSetErrorHandler(previous);
  return screen;
}

// The cache file of the scaled picture pcmanfm-qt keeps for a profile, named by its ".info"
// file's first line.
std::string CacheInfoFile(const std::string& profile) {
  std::string cache;
  if (const char* dir = std::getenv("XDG_CACHE_HOME"); dir != nullptr && dir[0] == '/') {
    cache = dir;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    cache = std::string(home) + "/.cache";
  } else {
    return "";
  }
  return cache + "/pcmanfm-qt/" + profile + "/wallpaper.cache.info";
}

// Gives the running desktop the picture laid out at its size, stretched.
bool Tell(SessionBus& bus, const std::string& file, Placement placement) {
  const std::optional<std::string> profile = RunningProfile(bus);
  const std::optional<Screen> screen = XScreen();
  if (!profile || !screen) return false;
  // The copy that the desktop does not show now.
  const std::optional<std::string> shown =
      formats::ini::Find(SettingsText(*profile), kSection, "Wallpaper");
  const auto names = [&shown](const std::string& path) {
    // As QSettings wrote it, the quotes around it taken off by the reading.
    std::string written = QSettingsString(path);
    if (written.size() >= 2 && written.front() == '"') written = written.substr(1, written.size() - 2);
    return shown && (*shown == path || *shown == written);
  };
  std::string copy = LaidOutPath(file, kCopies[0]);
  if (names(copy)) copy = LaidOutPath(file, kCopies[1]);
  // A spanned picture covers the whole window, which spans the root.
  const std::vector<Rect> areas =
      placement == Placement::kSpan ? std::vector<Rect>() : screen->monitors;
  if (!WriteLaidOutPicture(file, placement, screen->width, screen->height, areas, copy)) {
    return false;
  }
  // A scaled copy cached for this path would show in its place (pcmanfm-qt before 1.4 keeps
  // one by the path alone): that cache entry is dropped.
  const std::string info = CacheInfoFile(*profile);
  if (const std::optional<std::string> cached = ReadSmallFile(info);
      cached && cached->substr(0, cached->find('\n')) == copy) {
    unlink(info.c_str());
  }
  return bus.Call(kService, kObject, kInterface, "setWallpaper",
                  g_variant_new("(ss)", copy.c_str(), "stretch"), "()", false)
      .value != nullptr;
}

class Lxqt : public Way {
 public:
  // The running desktop records what it is told; without it, LXQt's profile takes the
  // picture and its mode for the desktop's next start.
  bool Record(const std::string& path, Placement placement) override {
    const std::optional<std::string> file = DesktopPath(path);
    if (!file) return false;
    if (std::unique_ptr<SessionBus> bus = SessionBus::Connect(); bus && DesktopRuns(*bus)) {
      return Tell(*bus, *file, placement);
    }
    return WriteSettings(kLxqtProfile, *file, placement);
  }

  bool Show(const std::string& path, Placement placement) override {
    const std::optional<std::string> file = DesktopPath(path);
    if (!file) return false;
    std::unique_ptr<SessionBus> bus = SessionBus::Connect();
    return bus && DesktopRuns(*bus) && Tell(*bus, *file, placement);
  }

  // One window over the whole root: a picture spanned over it, composed by the run.
  std::optional<MonitorLayout> Monitors() override {
    std::unique_ptr<SessionBus> bus = SessionBus::Connect();
    if (!bus || !DesktopRuns(*bus)) return std::nullopt;
    return ComposedLayout(SpanExtent::kRoot);
  }

  // The root window the running desktop lays the picture out on.
  std::optional<Rect> Screen() override {
    std::unique_ptr<SessionBus> bus = SessionBus::Connect();
    if (!bus || !DesktopRuns(*bus)) return std::nullopt;
    return RootScreen();
  }
};

std::unique_ptr<Way> NewLxqt() { return std::make_unique<Lxqt>(); }

constexpr std::string_view kLxqtDesktops[] = {"lxqt"};
// Lubuntu's session is LXQt's.
constexpr std::string_view kLxqtSessions[] = {"lxqt", "lubuntu"};
constexpr Backend kLxqt{.name = "lxqt",
                        .rank = 33,
                        .current_desktops = kLxqtDesktops,
                        .session_words = kLxqtSessions,
                        .make = NewLxqt};
const BackendRegistration kLxqtRegistration(kLxqt);

}  // namespace

}  // namespace desktops
