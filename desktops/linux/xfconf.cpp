// XFCE: xfdesktop keeps each backdrop in the xfconf channel xfce4-desktop, one set of
// properties per screen, monitor and workspace ("/backdrop/screen0/monitorHDMI-1/workspace0/"),
// and redraws as soon as one of them changes, or the file that last-image names is replaced.
// xfconfd is reached over the session bus.
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktops/linux/backends.h"
#include "desktops/linux/desktops.h"
#include "desktops/linux/randr.h"
#include "desktops/linux/session_bus.h"
#include "desktops/linux/x_open.h"

// X11 defines macros such as None, Status and Bool: after every other header.
#include <X11/Xlib.h>

namespace desktops {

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

// The monitors of $DISPLAY, each output named as xfdesktop names its backdrops: GDK's model of
// a RandR monitor is the name of its first output, which xfdesktop takes without its spaces
// and tabs ("monitorHDMI-1", "monitorscreen" on Xvfb); a monitor without outputs (xrandr
// --setmonitor NAME GEOMETRY none) is not one of GDK's.
std::vector<layout::Monitor> XfdesktopMonitors() {
  std::vector<layout::Monitor> found;
  if (::Display* display = OpenDisplayWithin(); display != nullptr) {
    XErrorHandler previous = XSetErrorHandler(IgnoreXError);
    for (layout::Monitor& monitor : RandrMonitors(display, /*output_names=*/true)) {
      std::erase_if(monitor.name, [](char c) { return c == ' ' || c == '\t'; });
      if (!monitor.name.empty()) found.push_back(std::move(monitor));
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
  }
  return found;
}

// The names of the monitors in xfdesktop's properties; "monitor0" where RandR says nothing.
std::vector<std::string> MonitorNames() {
  std::vector<std::string> names;
  for (const layout::Monitor& monitor : XfdesktopMonitors())
    names.push_back("monitor" + monitor.name);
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

// The file name xfconf keeps for path: absolute, and UTF-8 text (xfconf keeps no other);
// nullopt for a path that is not.
std::optional<std::string> XfconfFile(const std::string& path) {
  gchar* absolute = g_canonicalize_filename(path.c_str(), nullptr);
  std::string file = absolute;
  g_free(absolute);
  if (!g_utf8_validate(file.c_str(), -1, nullptr)) return std::nullopt;
  return file;
}

// The backdrops that xfconf holds ("/backdrop/screen0/monitorHDMI-1/workspace0/"); nullopt when
// xfconfd does not answer.
std::optional<std::set<std::string>> Backdrops(SessionBus& bus) {
  SessionBus::Reply all = bus.Call(kService, kObject, kInterface, "GetAllProperties",
                                   g_variant_new("(ss)", kChannel, kBackdrops), "(a{sv})",
                                   /*start_service=*/true);
  if (!all.answered) return std::nullopt;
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
  return backdrops;
}

// A part of a backdrop "/backdrop/screenN/monitorNAME/workspaceN/": "screenN" (0),
// "monitorNAME" (1) or "workspaceN" (2).
std::string_view PartOf(std::string_view backdrop, int part) {
  backdrop.remove_prefix(std::string_view(kBackdrops).size() + 1);
  for (int i = 0; i < part; ++i) backdrop.remove_prefix(backdrop.find('/') + 1);
  return backdrop.substr(0, backdrop.find('/'));
}

// last-image and image-style of each backdrop.
bool SetBackdrops(SessionBus& bus, const std::set<std::string>& backdrops, const std::string& file,
                  Placement placement) {
  for (const std::string& backdrop : backdrops) {
    // The style first: the picture is loaded once, when last-image changes.
    const std::string style = backdrop + "image-style";
    const std::string image = backdrop + "last-image";
    if (!bus.Call(kService, kObject, kInterface, "SetProperty",
                  g_variant_new("(ssv)", kChannel, style.c_str(),
                                g_variant_new_int32(ImageStyle(placement))),
                  "()", true)
             .value ||
        !bus.Call(
                kService, kObject, kInterface, "SetProperty",
                g_variant_new("(ssv)", kChannel, image.c_str(), g_variant_new_string(file.c_str())),
                "()", true)
             .value) {
      return false;
    }
  }
  return true;
}

class Xfconf : public Way {
 public:
  bool Record(const std::string& path, Placement placement) override {
    return Set(path, placement);
  }
  // The properties are those recorded; where they are unchanged, the replaced file shows.
  bool Show(const std::string& path, Placement placement) override { return Set(path, placement); }

  // The monitors xfdesktop has, once xfconfd answers: each takes its own backdrops.
  std::optional<MonitorLayout> Monitors() override {
    std::unique_ptr<SessionBus> bus = SessionBus::Connect();
    if (!bus || !Backdrops(*bus)) return std::nullopt;
    MonitorLayout layout;
    layout.monitors = XfdesktopMonitors();
    if (layout.monitors.size() < 2) return MonitorLayout();
    layout.mode = MonitorLayout::Mode::kEach;
    return layout;
  }
  // The root window xfdesktop draws on, once xfconfd answers.
  std::optional<Rect> Screen() override {
    std::unique_ptr<SessionBus> bus = SessionBus::Connect();
    if (!bus || !Backdrops(*bus)) return std::nullopt;
    return RootScreen();
  }
  bool RecordEach(const MonitorLayout& layout, std::span<const std::string> paths,
                  Placement placement) override {
    return SetEach(layout, paths, placement);
  }
  bool ShowEach(const MonitorLayout& layout, std::span<const std::string> paths,
                Placement placement) override {
    return SetEach(layout, paths, placement);
  }

 private:
  // last-image and image-style of every backdrop there is, or of the current monitors' first
  // workspace where there is none yet.
  static bool Set(const std::string& path, Placement placement) {
    const std::optional<std::string> file = XfconfFile(path);
    if (!file) return false;
    std::unique_ptr<SessionBus> bus = SessionBus::Connect();
    if (!bus) return false;
    std::optional<std::set<std::string>> backdrops = Backdrops(*bus);
    if (!backdrops) return false;
    if (backdrops->empty()) {
      for (const std::string& monitor : MonitorNames()) {
        backdrops->insert(std::string(kBackdrops) + "/screen0/" + monitor + "/workspace0/");
      }
    }
    return SetBackdrops(*bus, *backdrops, *file, placement);
  }

  // Each monitor's picture on its own backdrops, on every screen and workspace xfconf has for
  // it; a monitor without any yet gets those of the workspaces the others have (the first
  // where none has any), on the first screen.
  static bool SetEach(const MonitorLayout& layout, std::span<const std::string> paths,
                      Placement placement) {
    if (paths.size() != layout.monitors.size()) return false;
    std::vector<std::string> files;
    for (const std::string& path : paths) {
      std::optional<std::string> file = XfconfFile(path);
      if (!file) return false;
      files.push_back(std::move(*file));
    }
    std::unique_ptr<SessionBus> bus = SessionBus::Connect();
    if (!bus) return false;
    const std::optional<std::set<std::string>> all = Backdrops(*bus);
    if (!all) return false;
    std::set<std::string> workspaces;
    for (const std::string& backdrop : *all) workspaces.insert(std::string(PartOf(backdrop, 2)));
    if (workspaces.empty()) workspaces.insert("workspace0");
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string monitor = "monitor" + layout.monitors[i].name;
      std::set<std::string> backdrops;
      for (const std::string& backdrop : *all) {
        if (PartOf(backdrop, 1) == monitor) backdrops.insert(backdrop);
      }
      if (backdrops.empty()) {
        for (const std::string& workspace : workspaces) {
          backdrops.insert(std::string(kBackdrops) + "/screen0/" + monitor + "/" + workspace + "/");
        }
      }
      if (!SetBackdrops(*bus, backdrops, files[i], placement)) return false;
    }
    return true;
  }
};

}  // namespace

namespace {

std::unique_ptr<Way> NewXfce() { return std::make_unique<Xfconf>(); }

constexpr std::string_view kXfceDesktops[] = {"xfce"};
constexpr std::string_view kXfceSessions[] = {"xfce", "xfce4", "xubuntu"};
constexpr Backend kXfce{.name = "xfce",
                        .rank = 30,
                        .current_desktops = kXfceDesktops,
                        .session_words = kXfceSessions,
                        .make = NewXfce};
const BackendRegistration kXfceRegistration(kXfce);

}  // namespace

}  // namespace desktops
