// XFCE: xfdesktop keeps each backdrop in the xfconf channel xfce4-desktop, one set of
// properties per screen, monitor and workspace ("/backdrop/screen0/monitorHDMI-1/workspace0/"),
// and redraws as soon as one of them changes, or the file that last-image names is replaced.
// xfconfd is reached over the session bus.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/desktops.h"
#include "platform/linux/randr.h"
#include "platform/linux/session_bus.h"
#include "platform/linux/x_connect.h"

// X11 defines macros such as None, Status and Bool: after every other header.
#include <X11/Xlib.h>

namespace platform::desktops {

namespace {

constexpr char kService[] = "org.xfce.Xfconf";
constexpr char kObject[] = "/org/xfce/Xfconf";
constexpr char kInterface[] = "org.xfce.Xfconf";
constexpr char kChannel[] = "xfce4-desktop";
constexpr char kBackdrops[] = "/backdrop";

bool Digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The "/backdrop/screenN/monitorNAME/workspaceN/" that a property belongs to, "" for others.
std::string BackdropOf(std::string_view property) {
  const std::string_view whole = property;
  std::string_view rest = property;
  auto part = [&rest](std::string_view lead, bool numbered) {
    if (rest.substr(0, lead.size()) != lead) return false;
    const std::size_t slash = rest.find('/', lead.size());
    if (slash == std::string_view::npos) return false;
    const std::string_view name = rest.substr(lead.size(), slash - lead.size());
    if (numbered ? !Digits(name) : name.empty()) return false;
    rest.remove_prefix(slash);
    return true;
  };
  if (!part("/backdrop/screen", true) || !part("/monitor", false) || !part("/workspace", true)) {
    return "";
  }
  return std::string(whole.substr(0, whole.size() - rest.size() + 1));
}

int IgnoreXError(::Display*, XErrorEvent*) { return 0; }

// The names xfdesktop gives the monitors of $DISPLAY: "monitor" and the RandR output's name
// (GTK's monitor model), "monitorscreen" on Xvfb; "monitor0" where RandR says nothing.
std::vector<std::string> MonitorNames() {
  std::vector<std::string> names;
  if (::Display* display = OpenDisplayWithin(); display != nullptr) {
    XErrorHandler previous = XSetErrorHandler(IgnoreXError);
    for (const Monitor& monitor : RandrMonitors(display, /*output_names=*/true)) {
      if (!monitor.output.empty()) names.push_back("monitor" + monitor.output);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
  }
  if (names.empty()) names.push_back("monitor0");
  return names;
}

// xfdesktop's image-style value of a placement.
int ImageStyle(Placement placement) {
  switch (placement) {
    case Placement::kCentre:
      return 1;
    case Placement::kTile:
      return 2;
    case Placement::kStretch:
      return 3;
    case Placement::kFit:
      return 4;  // scaled
    case Placement::kFill:
      return 5;  // zoomed
    case Placement::kSpan:
      return 6;  // spanning screens
  }
  return 1;
}

class Xfconf : public Way {
 public:
  bool Record(const std::string& path, Placement placement) override {
    return Set(path, placement);
  }
  // The properties are those recorded; where they are unchanged, the replaced file shows.
  bool Show(const std::string& path, Placement placement) override { return Set(path, placement); }

 private:
  // last-image and image-style of every backdrop there is, or of the current monitors' first
  // workspace where there is none yet.
  static bool Set(const std::string& path, Placement placement) {
    gchar* absolute = g_canonicalize_filename(path.c_str(), nullptr);
    const std::string file = absolute;
    g_free(absolute);
    if (!g_utf8_validate(file.c_str(), -1, nullptr)) return false;  // xfconf keeps UTF-8 text
    std::unique_ptr<SessionBus> bus = SessionBus::Connect();
    if (!bus) return false;
    SessionBus::Reply all = bus->Call(kService, kObject, kInterface, "GetAllProperties",
                                      g_variant_new("(ss)", kChannel, kBackdrops), "(a{sv})",
                                      /*start_service=*/true);
    if (!all.answered) return false;
    std::set<std::string> backdrops;
    if (all.value) {
      GVariant* properties = g_variant_get_child_value(all.value.get(), 0);
      GVariantIter iter;
      g_variant_iter_init(&iter, properties);
      const gchar* key = nullptr;
      GVariant* value = nullptr;
      while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
        if (std::string backdrop = BackdropOf(key); !backdrop.empty()) backdrops.insert(backdrop);
        g_variant_unref(value);
      }
      g_variant_unref(properties);
    }
    if (backdrops.empty()) {
      for (const std::string& monitor : MonitorNames()) {
        backdrops.insert(std::string(kBackdrops) + "/screen0/" + monitor + "/workspace0/");
      }
    }
    for (const std::string& backdrop : backdrops) {
      // The style first: the picture is loaded once, when last-image changes.
      const std::string style = backdrop + "image-style";
      const std::string image = backdrop + "last-image";
      if (!bus->Call(kService, kObject, kInterface, "SetProperty",
                     g_variant_new("(ssv)", kChannel, style.c_str(),
                                   g_variant_new_int32(ImageStyle(placement))),
                     "()", true)
               .value ||
          !bus->Call(kService, kObject, kInterface, "SetProperty",
                     g_variant_new("(ssv)", kChannel, image.c_str(),
                                   g_variant_new_string(file.c_str())),
                     "()", true)
               .value) {
        return false;
      }
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Way> NewXfce() { return std::make_unique<Xfconf>(); }

}  // namespace platform::desktops
