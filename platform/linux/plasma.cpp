// KDE Plasma: each desktop (containment) keeps its wallpaper plugin's settings in
// plasma-org.kde.plasma.desktop-appletsrc, written by plasmashell when its scripting call
// changes them. The image wallpaper loads its picture again only when Image or FillMode change.
#include <cstdio>
#include <string>

#include "platform/linux/desktops.h"
#include "platform/linux/session_bus.h"

namespace platform::desktops {

namespace {

constexpr char kService[] = "org.kde.plasmashell";
constexpr char kObject[] = "/PlasmaShell";
constexpr char kInterface[] = "org.kde.PlasmaShell";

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

// Every desktop on the image wallpaper with the picture. reload: Image is first set to
// nothing, so that a picture at the path shown before is loaded again.
std::string Script(const std::string& uri, Placement placement, bool reload) {
  std::string script = "var image = " + JsString(uri) + ";\n";
  script += "var fillMode = " + std::to_string(FillMode(placement)) + ";\n";
  script +=
      "var all = desktops();\n"
      "for (var i = 0; i < all.length; i++) {\n"
      "  var d = all[i];\n"
      "  d.wallpaperPlugin = 'org.kde.image';\n"
      "  d.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];\n"
      "  d.writeConfig('FillMode', fillMode);\n";
  if (reload) script += "  d.writeConfig('Image', '');\n";
  script +=
      "  d.writeConfig('Image', image);\n"
      "}\n";
  return script;
}

class Plasma : public Way {
 public:
  bool Record(const std::string& path, Placement placement) override {
    return Evaluate(path, placement, false);
  }
  bool Show(const std::string& path, Placement placement) override {
    return Evaluate(path, placement, true);
  }

 private:
  static bool Evaluate(const std::string& path, Placement placement, bool reload) {
    const std::string uri = FileUri(path);
    if (uri.empty()) return false;
    std::unique_ptr<SessionBus> bus = SessionBus::Connect();
    if (!bus) return false;
    const std::string script = Script(uri, placement, reload);
    return bus->Call(kService, kObject, kInterface, "evaluateScript",
                     g_variant_new("(s)", script.c_str()), "()", /*start_service=*/false)
               .value != nullptr;
  }
};

}  // namespace

std::unique_ptr<Way> NewPlasma() { return std::make_unique<Plasma>(); }

}  // namespace platform::desktops
