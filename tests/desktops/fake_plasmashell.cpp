// A plasmashell of another version, for the scripts the Plasma way sends: it owns
// org.kde.plasmashell on the session bus and runs each evaluateScript in a JavaScript engine of
// its own (Duktape), with the part of Plasma's scripting those scripts use: desktops() (one
// desktop per screen, its wallpaperPlugin, currentConfigGroup, writeConfig, readConfig),
// screenGeometry(), print() and applicationVersion. It answers with what the script printed,
// as Plasma does.
//
// Its folder (the one argument) holds "version" (applicationVersion, read at each call) and
// "screens" (one line "x y width height" each, read at the start); each call leaves "state"
// (the desktops' settings as JSON, kept between calls) and "config" (one line each,
// "<screen> <plugin> <group> <key>=<value>", for the test to read).
#include <duktape.h>
#include <gio/gio.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path folder;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

constexpr char kPrelude[] = R"(
var __out = [];
function print(text) { __out.push(String(text)); }
var applicationVersion = __version;
var __screens = JSON.parse(__screensText);
var __state = JSON.parse(__stateText);
function screenGeometry(i) {
  var s = __screens[i];
  return {x: s[0], y: s[1], width: s[2], height: s[3]};
}
function desktops() {
  return __state.map(function (c) {
    var d = {screen: c.screen, currentConfigGroup: []};
    Object.defineProperty(d, 'wallpaperPlugin', {
      get: function () { return c.plugin; },
      set: function (v) { c.plugin = String(v); }
    });
    d.writeConfig = function (key, value) {
      var group = d.currentConfigGroup.join('/');
      if (!c.config[group]) c.config[group] = {};
      c.config[group][key] = String(value);
    };
    d.readConfig = function (key) {
      var group = c.config[d.currentConfigGroup.join('/')];
      return group ? group[key] : undefined;
    };
    return d;
  });
}
function __config() {
  var lines = [];
  __state.forEach(function (c) {
    Object.keys(c.config).forEach(function (group) {
      Object.keys(c.config[group]).forEach(function (key) {
        lines.push([c.screen, c.plugin, group, key + '=' + c.config[group][key]].join(' '));
      });
    });
  });
  return lines.join('\n') + '\n';
}
)";

// The first state: a desktop on each screen, on the image wallpaper with nothing set.
std::string FirstState() {
  std::istringstream screens(Read(folder / "screens"));
  std::string state = "[", line;
  for (int i = 0; std::getline(screens, line); ++i) {
    if (line.empty()) continue;
    if (i > 0) state += ",";
    state += "{\"screen\":" + std::to_string(i) + ",\"plugin\":\"org.kde.image\",\"config\":{}}";
  }
  return state + "]";
}

std::string ScreensJson() {
  std::istringstream screens(Read(folder / "screens"));
  std::string json = "[", line;
  bool first = true;
  while (std::getline(screens, line)) {
    std::istringstream fields(line);
    int x, y, w, h;
    if (!(fields >> x >> y >> w >> h)) continue;
    json += (first ? "[" : ",[") + std::to_string(x) + "," + std::to_string(y) + "," +
            std::to_string(w) + "," + std::to_string(h) + "]";
    first = false;
  }
  return json + "]";
}

// Runs script as Plasma would: whether it ran, with what it printed in *printed, else why not
// in *error.
bool Evaluate(const std::string& script, std::string* printed, std::string* error) {
  duk_context* js = duk_create_heap_default();
  std::string version = Read(folder / "version");
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
  duk_push_string(js, version.c_str());
  duk_put_global_string(js, "__version");
  duk_push_string(js, ScreensJson().c_str());
  duk_put_global_string(js, "__screensText");
  duk_push_string(js, Read(folder / "state").c_str());
  duk_put_global_string(js, "__stateText");
  bool ok = duk_peval_string(js, kPrelude) == 0;
  duk_pop(js);
  if (ok && duk_peval_string(js, script.c_str()) != 0) {
    *error = duk_safe_to_string(js, -1);
    ok = false;
  }
  duk_pop(js);
  if (ok && duk_peval_string(js, "JSON.stringify(__state)") == 0) {
    Write(folder / "state", duk_get_string(js, -1));
  }
  duk_pop(js);
  if (ok && duk_peval_string(js, "__config()") == 0)
    Write(folder / "config", duk_get_string(js, -1));
  duk_pop(js);
  if (ok && duk_peval_string(js, "__out.join('\\n')") == 0) *printed = duk_get_string(js, -1);
  duk_pop(js);
  duk_destroy_heap(js);
  return ok;
}

constexpr char kIntrospection[] =
    "<node><interface name='org.kde.PlasmaShell'>"
    "<method name='evaluateScript'><arg type='s' direction='in'/>"
    "<arg type='s' direction='out'/></method>"
    "</interface></node>";

void Call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
          GVariant* args, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "evaluateScript") != 0) return;
  const gchar* script = nullptr;
  g_variant_get(args, "(&s)", &script);
  std::ofstream(folder / "scripts.log", std::ios::app) << script << "\n----\n";
  std::string printed, error;
  if (!Evaluate(script, &printed, &error)) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.kde.PlasmaShell.Error",
                                               error.c_str());
    return;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", printed.c_str()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  folder = argv[1];
  Write(folder / "state", FirstState());
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return 1;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  const GDBusInterfaceVTable vtable = {Call, nullptr, nullptr, {}};
  if (g_dbus_connection_register_object(bus, "/PlasmaShell", node->interfaces[0], &vtable, nullptr,
                                        nullptr, nullptr) == 0) {
    return 1;
  }
  g_bus_own_name_on_connection(bus, "org.kde.plasmashell", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                               nullptr, nullptr, nullptr);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}
