// KDE Plasma: each desktop (containment) keeps its wallpaper plugin's settings in
// plasma-org.kde.plasma.desktop-appletsrc, written by plasmashell when its scripting call
// changes them. The image wallpaper loads its picture again only when Image or FillMode change.
// From Plasma 6.6 it has no tiled mode: a tiled picture is composed at each screen's size here
// and shown as a plain picture. The lock screen keeps its own picture in kscreenlockerrc.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "desktops/linux/backends.h"
#include "desktops/linux/desktops.h"
#include "desktops/linux/kconfig.h"
#include "desktops/linux/session_bus.h"
#include "desktops/linux/tiled_bitmap.h"

namespace desktops {

namespace {

constexpr char kService[] = "org.kde.plasmashell";
constexpr char kObject[] = "/PlasmaShell";
constexpr char kInterface[] = "org.kde.PlasmaShell";

// The FillMode of a bitmap composed at its screen's size: covering the screen, never distorted,
// pixel for pixel where the screen is the size the shell said.
constexpr int kComposedFillMode = 2;  // Image.PreserveAspectCrop

// The image wallpaper's FillMode value (Qt's Image.fillMode) of a placement. Plasma lays out
// each screen's desktop alone: a spanned picture fills each screen.
int FillMode(Placement placement) {
  switch (placement) {
    case Placement::kCentre:
      return 6;  // Image.Pad
    case Placement::kTile:
      return 3;  // Image.Tile
    case Placement::kStretch:
      return 0;  // Image.Stretch
    case Placement::kFit:
      return 1;  // Image.PreserveAspectFit
    case Placement::kFill:
    case Placement::kSpan:
      return 2;  // Image.PreserveAspectCrop
  }
  return 6;
}

// A JavaScript string literal of text: quoted, and nothing but printable ASCII between the
// quotes, every other byte and the quotes and backslash escaped.
std::string JsString(const std::string& text) {
  std::string literal = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '\\' && c != '\'' && c != '"') {
      literal += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
      literal += escaped;
    }
  }
  return literal + "'";
}

// The file URI of path (percent-escaped, so plain ASCII), "" when it has none.
std::string FileUri(const std::string& path) {
  gchar* absolute = g_canonicalize_filename(path.c_str(), nullptr);
  gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
  g_free(absolute);
  if (uri == nullptr) return "";
  std::string result = uri;
  g_free(uri);
  return result;
}

// The image wallpaper's settings of one desktop d (a variable of the script) with the picture
// image (another). reload: Image is first set to nothing, so that a picture at the path shown
// before is loaded again.
std::string SetImage(bool reload) {
  std::string script =
      "  d.wallpaperPlugin = 'org.kde.image';\n"
      "  d.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];\n"
      "  d.writeConfig('FillMode', fillMode);\n";
  if (reload) script += "  d.writeConfig('Image', '');\n";
  return script + "  d.writeConfig('Image', image);\n";
}

// Every desktop on the image wallpaper with the picture.
std::string Script(const std::string& uri, int fill_mode, bool reload) {
  return "var image = " + JsString(uri) + ";\n" + "var fillMode = " + std::to_string(fill_mode) +
         ";\n" +
         "var all = desktops();\n"
         "for (var i = 0; i < all.length; i++) {\n"
         "  var d = all[i];\n" +
         SetImage(reload) + "}\n";
}

// Each screen's desktops (those of every activity) with that screen's picture; a desktop on a
// screen that has none is left as it is.
std::string EachScript(const std::vector<std::string>& screens,
                       const std::vector<std::string>& uris, int fill_mode, bool reload) {
  std::string script = "var images = {};\n";
  for (std::size_t i = 0; i < screens.size(); ++i) {
    script += "images[" + JsString(screens[i]) + "] = " + JsString(uris[i]) + ";\n";
  }
  return script + "var fillMode = " + std::to_string(fill_mode) + ";\n" +
         "var all = desktops();\n"
         "for (var i = 0; i < all.length; i++) {\n"
         "  var d = all[i];\n"
         "  var key = String(d.screen);\n"
         "  if (!images.hasOwnProperty(key)) continue;\n"
         "  var image = images[key];\n" +
         SetImage(reload) + "}\n";
}

// The shell's version (its scripting's applicationVersion, "5.27.5"), then the screens that have
// a desktop, one line each: "screen x y width height".
constexpr char kShellScript[] =
    "var all = desktops();\n"
    "var lines = [String(applicationVersion)];\n"
    "for (var i = 0; i < all.length; i++) {\n"
    "  var s = all[i].screen;\n"
    "  if (s < 0) continue;\n"
    "  var g = screenGeometry(s);\n"
    "  lines.push([s, g.x, g.y, g.width, g.height].join(' '));\n"
    "}\n"
    "print(lines.join('\\n'));\n";

// What kShellScript tells.
struct Shell {
  std::string version;
  std::vector<Monitor> screens;  // each screen once
};

// kShellScript's text; nullopt for text that is not its.
std::optional<Shell> ParseShell(const std::string& text) {
  Shell shell;
  std::vector<Monitor>& monitors = shell.screens;
  std::istringstream lines(text);
  if (!std::getline(lines, shell.version)) return std::nullopt;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    long long screen = -1;
    Monitor m;
    std::string rest;
    if (!(fields >> screen >> m.rect.x >> m.rect.y >> m.rect.width >> m.rect.height) ||
        (fields >> rest) || screen < 0 || m.rect.width <= 0 || m.rect.height <= 0) {
      return std::nullopt;
    }
    m.name = std::to_string(screen);
    if (std::none_of(monitors.begin(), monitors.end(),
                     [&](const Monitor& seen) { return seen.name == m.name; })) {
      monitors.push_back(std::move(m));
    }
  }
  return shell;
}

// Whether a shell of this version has the image wallpaper's tiled mode: Plasma before 6.6 (its
// betas, 6.5.90 and on, have none either); any version it does not tell, as before.
bool HasTiledMode(const std::string& version) {
  int major = 0, minor = 0, patch = 0;
  char dot = 0;
  std::istringstream in(version);
  if (!(in >> major >> dot >> minor) || dot != '.') return true;
  if (in.peek() == '.') in >> dot >> patch;
  if (major != 6) return major < 6;
  return minor < 5 || (minor == 5 && patch < 90);
}

class Plasma : public Way {
 public:
  bool Record(const std::string& path, Placement placement) override {
    return Evaluate(path, placement, false);
  }
  bool Show(const std::string& path, Placement placement) override {
    return Evaluate(path, placement, true);
  }

  // The screens the shell has a desktop on, by their numbers.
  std::optional<MonitorLayout> Monitors() override {
    std::unique_ptr<SessionBus> bus = SessionBus::Connect();
    if (!bus) return std::nullopt;
    std::optional<Shell> shell = AskShell(*bus);
    if (!shell) return std::nullopt;
    MonitorLayout layout;
    if (shell->screens.size() < 2) return layout;
    layout.mode = MonitorLayout::Mode::kEach;
    layout.monitors = std::move(shell->screens);
    return layout;
  }
  // The box around the screens the shell has a desktop on.
  std::optional<Rect> Screen() override {
    std::unique_ptr<SessionBus> bus = SessionBus::Connect();
    if (!bus) return std::nullopt;
    const std::optional<Shell> shell = AskShell(*bus);
    return shell ? ScreenAround(shell->screens) : std::nullopt;
  }
  bool RecordEach(const MonitorLayout& layout, std::span<const std::string> paths,
                  Placement placement) override {
    return EvaluateEach(layout, paths, placement, false);
  }
  bool ShowEach(const MonitorLayout& layout, std::span<const std::string> paths,
                Placement placement) override {
    return EvaluateEach(layout, paths, placement, true);
  }

  // The lock screen's image wallpaper with the picture, as Plasma's settings write it.
  bool RecordLockScreen(const std::string& path, bool* /*greeter_cannot_read*/) override {
    const std::string uri = FileUri(path);
    if (uri.empty()) return false;
    const KConfigEntry entries[] = {
        {{"Greeter"}, "WallpaperPlugin", "org.kde.image"},
        {{"Greeter", "Wallpaper", "org.kde.image", "General"}, "Image", uri},
    };
    return WriteKConfig("kscreenlockerrc", entries);
  }

 private:
  // evaluateScript answers with what the script printed (Plasma 5.27); reply_type nullptr
  // takes any answer, as a shell that answers with nothing gives.
  static SessionBus::Reply Call(SessionBus& bus, const std::string& script,
                                const char* reply_type = nullptr) {
    return bus.Call(kService, kObject, kInterface, "evaluateScript",
                    g_variant_new("(s)", script.c_str()), reply_type, /*start_service=*/false);
  }

  static std::optional<Shell> AskShell(SessionBus& bus) {
    SessionBus::Reply reply = Call(bus, kShellScript, "(s)");
    if (!reply.value) return std::nullopt;
    const gchar* text = nullptr;
    g_variant_get(reply.value.get(), "(&s)", &text);
    return ParseShell(text);
  }

  // The shell's screens where a tiled picture must be composed here: tiled, on a shell that
  // cannot tile; nullopt elsewhere.
  static std::optional<std::vector<Monitor>> ScreensToCompose(SessionBus& bus,
                                                              Placement placement) {
    if (placement != Placement::kTile) return std::nullopt;
    std::optional<Shell> shell = AskShell(bus);
    if (!shell || HasTiledMode(shell->version)) return std::nullopt;
    return std::move(shell->screens);
  }

  // The URIs of paths[i] tiled at screens[i]'s size, each composed beside its picture; nullopt
  // where one could not be (a picture that cannot be tiled is shown as it is).
  static std::optional<std::vector<std::string>> TiledUris(std::span<const std::string> paths,
                                                           std::span<const Monitor> screens) {
    std::vector<std::string> uris;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const Monitor& screen = screens[i];
      const std::string tiled = TiledBitmapName(paths[i], screen.rect.width, screen.rect.height);
      if (!WriteTiledBitmap(paths[i], screen.rect.width, screen.rect.height, tiled))
        return std::nullopt;
      uris.push_back(FileUri(tiled));
      if (uris.back().empty()) return std::nullopt;
    }
    return uris;
  }

  static std::vector<std::string> Names(std::span<const Monitor> screens) {
    std::vector<std::string> names;
    for (const Monitor& screen : screens) names.push_back(screen.name);
    return names;
  }

  static bool Evaluate(const std::string& path, Placement placement, bool reload) {
    const std::string uri = FileUri(path);
    if (uri.empty()) return false;
    std::unique_ptr<SessionBus> bus = SessionBus::Connect();
    if (!bus) return false;
    if (const std::optional<std::vector<Monitor>> screens = ScreensToCompose(*bus, placement);
        screens && !screens->empty()) {
      const std::vector<std::string> paths(screens->size(), path);
      if (const std::optional<std::vector<std::string>> uris = TiledUris(paths, *screens)) {
        return Call(*bus, EachScript(Names(*screens), *uris, kComposedFillMode, reload)).value !=
               nullptr;
      }
    }
    return Call(*bus, Script(uri, FillMode(placement), reload)).value != nullptr;
  }

  static bool EvaluateEach(const MonitorLayout& layout, std::span<const std::string> paths,
                           Placement placement, bool reload) {
    if (paths.size() != layout.monitors.size()) return false;
    std::unique_ptr<SessionBus> bus = SessionBus::Connect();
    if (!bus) return false;
    const std::vector<std::string> screens = Names(layout.monitors);
    if (ScreensToCompose(*bus, placement)) {
      if (const std::optional<std::vector<std::string>> uris = TiledUris(paths, layout.monitors)) {
        return Call(*bus, EachScript(screens, *uris, kComposedFillMode, reload)).value != nullptr;
      }
    }
    std::vector<std::string> uris;
    for (const std::string& path : paths) {
      uris.push_back(FileUri(path));
      if (uris.back().empty()) return false;
    }
    return Call(*bus, EachScript(screens, uris, FillMode(placement), reload)).value != nullptr;
  }
};

}  // namespace

namespace {

std::unique_ptr<Way> NewPlasma() { return std::make_unique<Plasma>(); }

constexpr std::string_view kPlasmaDesktops[] = {"kde"};
constexpr std::string_view kPlasmaSessions[] = {"plasma", "plasmawayland", "plasmax11", "kde"};
constexpr Backend kPlasma{.name = "plasma",
                          .rank = 40,
                          .current_desktops = kPlasmaDesktops,
                          .session_words = kPlasmaSessions,
                          .make = NewPlasma};
const BackendRegistration kPlasmaRegistration(kPlasma);

}  // namespace

}  // namespace desktops
