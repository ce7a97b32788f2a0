// GNOME and its kin, Cinnamon and MATE: the wallpaper is a pair of GSettings keys (the picture
// and how it is laid out), stored by dconf and followed at once by the running desktop, which
// also redraws by itself when the file at the path it shows is replaced.
#define G_SETTINGS_ENABLE_BACKEND  // g_settings_backend_get_default, to know where values go

#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktops/linux/backends.h"
#include "desktops/linux/desktops.h"
#include "desktops/linux/randr.h"
#include "desktops/linux/session_bus.h"
#include "layout/layout.h"

namespace desktops {

namespace {

// Where a desktop's lock screen takes its picture from.
enum class LockScreen {
  kShell,    // GNOME Shell's own, which shows the wallpaper; its kin: the login screen's
  kGreeter,  // the login screen's (SetGreeterBackground); the lock screen shows the wallpaper
  kMate,     // mate-screensaver's picture-filename, and the login screen's
};

// What one desktop keeps, and which of its processes show it.
struct Keys {
  const char* schema;
  const char* picture;       // the picture's key
  bool picture_is_uri;       // a file URI, or else the plain path
  const char* picture_dark;  // the same for the dark style, where the schema has it
  // Names on the session bus of the processes that draw the background; one of them owned
  // means the desktop runs.
  std::vector<const char*> drawers;
  // Whether its monitors are mutter's (org.gnome.Mutter.DisplayConfig) under Wayland, where
  // the X server, if any, is Xwayland, which lays the monitors out in coordinates of its own.
  bool mutter = false;
  LockScreen lock_screen = LockScreen::kGreeter;
};

struct SchemaUnref {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct SchemaKeyUnref {
  void operator()(GSettingsSchemaKey* key) const { g_settings_schema_key_unref(key); }
};
struct Free {
  void operator()(gpointer p) const { g_free(p); }
};

// Whether the key is in the schema, holds a string and takes value. GSettings strings are
// UTF-8: a path that is not is not recorded there (and would be a GLib critical).
bool Takes(GSettingsSchema* schema, const char* name, const char* value) {
  if (!g_utf8_validate(value, -1, nullptr)) return false;
  if (!g_settings_schema_has_key(schema, name)) return false;
  std::unique_ptr<GSettingsSchemaKey, SchemaKeyUnref> key(g_settings_schema_get_key(schema, name));
  if (!g_variant_type_equal(g_settings_schema_key_get_value_type(key.get()),
                            G_VARIANT_TYPE_STRING)) {
    return false;
  }
  Variant v(g_variant_ref_sink(g_variant_new_string(value)));
  return g_settings_schema_key_range_check(key.get(), v.get());
}

// The picture-options value of a placement, the same in all three schemas.
const char* PictureOptions(Placement placement) {
  switch (placement) {
    case Placement::kCentre:
      return "centered";
    case Placement::kTile:
      return "wallpaper";
    case Placement::kStretch:
      return "stretched";
    case Placement::kFit:
      return "scaled";
    case Placement::kFill:
      return "zoom";
    case Placement::kSpan:
      return "spanned";
  }
  return "centered";
}

// The logical monitors of mutter's current state (DisplayConfig.GetCurrentState) as one
// picture spanned over its screen takes them: the screen's size reaches from the layout's
// origin to the farthest monitor edge, each monitor's size its current mode's, turned with its
// transform and, in the logical layout mode, divided by its scale as mutter divides it, one
// monitor or more; nullopt for a state that cannot be read or spanned.
std::optional<MonitorLayout> MutterMonitors(SessionBus& bus) {
  constexpr const char* kState = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})";
  const SessionBus::Reply reply =
      bus.Call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
               "org.gnome.Mutter.DisplayConfig", "GetCurrentState", g_variant_new("()"), kState,
               /*start_service=*/false);
  MonitorLayout layout;
  if (!reply.value) return std::nullopt;
  Variant monitors(g_variant_get_child_value(reply.value.get(), 1));
  Variant logical(g_variant_get_child_value(reply.value.get(), 2));
  Variant properties(g_variant_get_child_value(reply.value.get(), 3));
  constexpr guint32 kLogicalLayoutMode = 1;
  guint32 layout_mode = 0;
  const bool scaled = g_variant_lookup(properties.get(), "layout-mode", "u", &layout_mode) &&
                      layout_mode == kLogicalLayoutMode;

  // Each connector's current mode.
  struct Size {
    int width, height;
  };
  std::map<std::string, Size> current;
  for (gsize i = 0; i < g_variant_n_children(monitors.get()); ++i) {
    Variant monitor(g_variant_get_child_value(monitors.get(), i));
    const gchar* connector = nullptr;
    Variant modes(g_variant_get_child_value(monitor.get(), 1));
    g_variant_get_child(monitor.get(), 0, "(&ssss)", &connector, nullptr, nullptr, nullptr);
    for (gsize j = 0; j < g_variant_n_children(modes.get()); ++j) {
      gint32 width = 0, height = 0;
      GVariant* properties_of_mode = nullptr;
      g_variant_get_child(modes.get(), j, "(siiddad@a{sv})", nullptr, &width, &height, nullptr,
                          nullptr, nullptr, &properties_of_mode);
      Variant mode_properties(properties_of_mode);
      gboolean is_current = FALSE;
      if (g_variant_lookup(mode_properties.get(), "is-current", "b", &is_current) && is_current) {
        current[connector] = {width, height};
      }
    }
  }

  std::vector<layout::Monitor> found;
  int right = 0, bottom = 0;
  for (gsize i = 0; i < g_variant_n_children(logical.get()); ++i) {
    gint32 x = 0, y = 0;
    gdouble scale = 1;
    guint32 transform = 0;
    GVariant* members = nullptr;
    g_variant_get_child(logical.get(), i, "(iidub@a(ssss)a{sv})", &x, &y, &scale, &transform,
                        nullptr, &members, nullptr);
    Variant held(members);
    if (g_variant_n_children(members) == 0) continue;
    const gchar* connector = nullptr;
    g_variant_get_child(members, 0, "(&ssss)", &connector, nullptr, nullptr, nullptr);
    const auto mode = current.find(connector);
    if (mode == current.end()) continue;
    // Transforms 1, 3, 5 and 7 turn the monitor by 90 or 270 degrees.
    const bool turned = transform % 2 == 1;
    double width = turned ? mode->second.height : mode->second.width;
    double height = turned ? mode->second.width : mode->second.height;
    if (scaled && scale > 0) {
      width = std::round(width / scale);
      height = std::round(height / scale);
    }
    // Mutter lays its monitors out from the origin; a layout that is not cannot be spanned.
    constexpr int kFar = layout::kMaxCoordinate;
    if (x < 0 || y < 0 || x > kFar || y > kFar || width < 1 || height < 1 || width > kFar ||
        height > kFar) {
      return std::nullopt;
    }
    found.push_back({connector, {x, y, static_cast<int>(width), static_cast<int>(height)}});
    right = std::max(right, x + found.back().rect.width);
    bottom = std::max(bottom, y + found.back().rect.height);
  }
  if (found.empty()) return std::nullopt;
  layout.mode = MonitorLayout::Mode::kComposed;
  layout.width = right;
  layout.height = bottom;
  layout.monitors = std::move(found);
  return layout;
}

// MutterMonitors as one picture spanned over them takes them; kNone for fewer than two.
MonitorLayout MutterLayout(SessionBus& bus) {
  std::optional<MonitorLayout> layout = MutterMonitors(bus);
  if (!layout || layout->monitors.size() < 2) return {};
  return std::move(*layout);
}

class GSettingsWay : public Way {
 public:
  explicit GSettingsWay(Keys keys) : keys_(std::move(keys)) {}

  bool Record(const std::string& path, Placement placement) override {
    return Write(path, placement);
  }

  // The desktop follows its settings at once, and redraws by itself when the file it shows is
  // replaced; what is left is to know that it runs.
  bool Show(const std::string& path, Placement placement) override {
    return Write(path, placement) && Runs();
  }

  // One picture for all monitors, spanned: stretched over the whole screen from its top left
  // corner, as the root window's size on X or mutter's layout under Wayland gives it. Asked
  // only of a desktop that runs, the one that will show the picture.
  std::optional<MonitorLayout> Monitors() override {
    if (!Runs()) return std::nullopt;
    if (keys_.mutter && OnWayland()) return MutterLayout(*Bus());
    return ComposedLayout(SpanExtent::kRoot);
  }

  bool RecordLockScreen(const std::string& path, bool* greeter_cannot_read) override {
    switch (keys_.lock_screen) {
      case LockScreen::kShell:
        // GNOME Shell locks with the wallpaper itself, blurred, and its login screen (GDM)
        // shows no user's picture: nothing to set.
        if (Bus() != nullptr && Bus()->NameHasOwner("org.gnome.Shell")) return true;
        return SetGreeterBackground(path, greeter_cannot_read);
      case LockScreen::kGreeter:
        return SetGreeterBackground(path, greeter_cannot_read);
      case LockScreen::kMate: {
        const std::optional<std::string> full = Full(path);
        const bool locker = full && Store("org.mate.screensaver", {{"picture-filename", *full}});
        return SetGreeterBackground(path, greeter_cannot_read) || locker;
      }
    }
    return false;
  }

  // The screen the picture is stretched over: the root window on X, mutter's from its origin
  // under Wayland.
  std::optional<Rect> Screen() override {
    if (!Runs()) return std::nullopt;
    if (keys_.mutter && OnWayland()) {
      const std::optional<MonitorLayout> layout = MutterMonitors(*Bus());
      if (!layout) return std::nullopt;
      return Rect{0, 0, layout->width, layout->height};
    }
    return RootScreen();
  }

 private:
  bool Runs() {
    if (Bus() == nullptr) return false;
    for (const char* name : keys_.drawers) {
      if (Bus()->NameHasOwner(name)) return true;
    }
    return false;
  }

  static bool OnWayland() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display != nullptr && display[0] != '\0';
  }

  // The picture's keys set as Store sets them.
  bool Write(const std::string& path, Placement placement) {
    const std::optional<std::string> full = Full(path);
    if (!full) return false;
    std::string picture = *full;
    if (keys_.picture_is_uri) {
      std::unique_ptr<gchar, Free> uri(g_filename_to_uri(full->c_str(), nullptr, nullptr));
      if (!uri) return false;
      picture = uri.get();
    }
    std::vector<std::pair<const char*, std::string>> values = {
        {keys_.picture, picture}, {"picture-options", PictureOptions(placement)}};
    if (keys_.picture_dark != nullptr) values.emplace_back(keys_.picture_dark, picture);
    return Store(keys_.schema, values, /*optional=*/keys_.picture_dark);
  }

  // The desktop runs in a folder of its own: a relative path is made whole here.
  static std::optional<std::string> Full(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::unique_ptr<gchar, Free> full(g_path_is_absolute(path.c_str())
                                          ? g_strdup(path.c_str())
                                          : g_canonicalize_filename(path.c_str(), nullptr));
    return std::string(full.get());
  }

  // Sets the keys of schema that differ and waits until they are stored; true when they hold
  // the values afterwards. The key named optional is left out where the schema lacks it.
  bool Store(const char* schema_id, std::vector<std::pair<const char*, std::string>> values,
             const char* optional = nullptr) {
    QuietGlib();
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return false;
    std::unique_ptr<GSettingsSchema, SchemaUnref> schema(
        g_settings_schema_source_lookup(source, schema_id, TRUE));
    if (!schema) return false;
    if (optional != nullptr && !g_settings_schema_has_key(schema.get(), optional)) {
      std::erase_if(values,
                    [&](const auto& value) { return std::strcmp(value.first, optional) == 0; });
    }
    for (const auto& [name, value] : values) {
      if (!Takes(schema.get(), name, value.c_str())) return false;
    }

    Object<GSettingsBackend> backend(g_settings_backend_get_default());
    const char* kind = G_OBJECT_TYPE_NAME(backend.get());
    // Values kept in memory only are lost when the run ends.
    if (std::strcmp(kind, "GMemorySettingsBackend") == 0 ||
        std::strcmp(kind, "GNullSettingsBackend") == 0) {
      return false;
    }
    // dconf stores through its service on the session bus, started there on demand: written
    // values reach the disk only when it answers.
    if (std::strcmp(kind, "DConfSettingsBackend") == 0 &&
        (Bus() == nullptr || !Bus()->StartServiceByName("ca.desrt.dconf"))) {
      return false;
    }

    Object<GSettings> settings(g_settings_new_full(schema.get(), backend.get(), nullptr));
    for (const auto& [name, value] : values) {
      if (!g_settings_is_writable(settings.get(), name)) return false;
    }
    // One change for all keys, so that the desktop redraws once; keys that hold the value
    // already are left alone (writing them would redraw for nothing).
    g_settings_delay(settings.get());
    for (const auto& [name, value] : values) {
      if (!Holds(settings.get(), name, value)) {
        g_settings_set_string(settings.get(), name, value.c_str());
      }
    }
    g_settings_apply(settings.get());
    g_settings_sync();
    for (const auto& [name, value] : values) {
      if (!Holds(settings.get(), name, value)) return false;
    }
    return true;
  }

  static bool Holds(GSettings* settings, const char* name, const std::string& value) {
    std::unique_ptr<gchar, Free> now(g_settings_get_string(settings, name));
    return value == now.get();
  }

  // The session bus, looked for once; held while the way is used, so that dconf's writes go
  // through the same connection.
  SessionBus* Bus() {
    if (!bus_looked_for_) {
      bus_ = SessionBus::Connect();
      bus_looked_for_ = true;
    }
    return bus_.get();
  }

  Keys keys_;
  std::unique_ptr<SessionBus> bus_;
  bool bus_looked_for_ = false;
};

}  // namespace

namespace {

// GNOME Shell draws its own background; mutter's other shells (Budgie, Pantheon) and
// GNOME Flashback own mutter's display configuration name.
std::unique_ptr<Way> NewGnome() {
  return std::make_unique<GSettingsWay>(Keys{"org.gnome.desktop.background",
                                             "picture-uri",
                                             true,
                                             "picture-uri-dark",
                                             {"org.gnome.Shell", "org.gnome.Mutter.DisplayConfig"},
                                             /*mutter=*/true,
                                             LockScreen::kShell});
}

std::unique_ptr<Way> NewCinnamon() {
  return std::make_unique<GSettingsWay>(
      Keys{"org.cinnamon.desktop.background", "picture-uri", true, nullptr, {"org.Cinnamon"}});
}

// Caja draws the desktop, or MATE's settings daemon where Caja does not.
std::unique_ptr<Way> NewMate() {
  return std::make_unique<GSettingsWay>(Keys{"org.mate.background",
                                             "picture-filename",
                                             false,
                                             nullptr,
                                             {"org.mate.Caja", "org.mate.SettingsDaemon"},
                                             /*mutter=*/false,
                                             LockScreen::kMate});
}

// GNOME and its kin, Cinnamon and MATE: the words their sessions give themselves.
constexpr std::string_view kGnomeDesktops[] = {
    "gnome", "gnome-classic", "gnome-flashback", "unity", "budgie", "pantheon", "ubuntu"};
constexpr std::string_view kGnomeSessions[] = {"gnome", "ubuntu", "budgie", "pantheon"};
constexpr Backend kGnome{.name = "gnome",
                         .rank = 60,
                         .current_desktops = kGnomeDesktops,
                         .session_words = kGnomeSessions,
                         .make = NewGnome};
const BackendRegistration kGnomeRegistration(kGnome);
constexpr std::string_view kCinnamonDesktops[] = {"x-cinnamon", "cinnamon"};
constexpr std::string_view kCinnamonSessions[] = {"cinnamon", "cinnamon2d"};
constexpr Backend kCinnamon{.name = "cinnamon",
                            .rank = 10,
                            .current_desktops = kCinnamonDesktops,
                            .session_words = kCinnamonSessions,
                            .make = NewCinnamon};
const BackendRegistration kCinnamonRegistration(kCinnamon);
constexpr std::string_view kMateDesktops[] = {"mate"};
constexpr std::string_view kMateSessions[] = {"mate"};
constexpr Backend kMate{.name = "mate",
                        .rank = 20,
                        .current_desktops = kMateDesktops,
                        .session_words = kMateSessions,
                        .make = NewMate};
const BackendRegistration kMateRegistration(kMate);

}  // namespace

}  // namespace desktops
