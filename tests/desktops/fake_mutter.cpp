// A mutter of the test's own: it owns org.gnome.Mutter.DisplayConfig on the session bus and
// answers GetCurrentState with the monitors its arguments give, "WIDTHxHEIGHT+X+Y" each, in the
// physical layout mode (each monitor's size its current mode's), one logical monitor each,
// connectors DP-1, DP-2, ... Nothing draws: the layout alone is what a run asks of it.
#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char kIntrospection[] =
    "<node><interface name='org.gnome.Mutter.DisplayConfig'>"
    "<method name='GetCurrentState'><arg type='u' direction='out'/>"
    "<arg type='a((ssss)a(siiddada{sv})a{sv})' direction='out'/>"
    "<arg type='a(iiduba(ssss)a{sv})' direction='out'/>"
    "<arg type='a{sv}' direction='out'/></method>"
    "</interface></node>";

struct Monitor {
  int width, height, x, y;
};
std::vector<Monitor> monitors;

void Call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
          GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "GetCurrentState") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               "not here");
    return;
  }
  GVariantBuilder physical, logical, properties;
  g_variant_builder_init(&physical, G_VARIANT_TYPE("a((ssss)a(siiddada{sv})a{sv})"));
  g_variant_builder_init(&logical, G_VARIANT_TYPE("a(iiduba(ssss)a{sv})"));
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const Monitor& m = monitors[i];
    const std::string connector = "DP-" + std::to_string(i + 1);
    const std::string mode = std::to_string(m.width) + "x" + std::to_string(m.height) + "@60";
    GVariantBuilder mode_properties;
    g_variant_builder_init(&mode_properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&mode_properties, "{sv}", "is-current", g_variant_new_boolean(TRUE));
    GVariantBuilder modes;
    g_variant_builder_init(&modes, G_VARIANT_TYPE("a(siiddada{sv})"));
    const double scales[] = {1.0};
    g_variant_builder_add(
        &modes, "(siidd@ada{sv})", mode.c_str(), m.width, m.height, 60.0, 1.0,
        g_variant_new_fixed_array(G_VARIANT_TYPE_DOUBLE, scales, 1, sizeof(double)),
        &mode_properties);
    g_variant_builder_add(&physical, "((ssss)a(siiddada{sv})@a{sv})", connector.c_str(), "TST",
                          "Test", "0", &modes, g_variant_new("a{sv}", nullptr));
    GVariantBuilder members;
    g_variant_builder_init(&members, G_VARIANT_TYPE("a(ssss)"));
    g_variant_builder_add(&members, "(ssss)", connector.c_str(), "TST", "Test", "0");
    g_variant_builder_add(&logical, "(iidub@a(ssss)@a{sv})", m.x, m.y, 1.0, 0u, i == 0 ? TRUE : FALSE,
                          g_variant_builder_end(&members), g_variant_new("a{sv}", nullptr));
  }
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "layout-mode", g_variant_new_uint32(2));
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})", 1u,
                                &physical, &logical, &properties));
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    Monitor m{};
    if (std::sscanf(argv[i], "%dx%d+%d+%d", &m.width, &m.height, &m.x, &m.y) != 4) return 2;
    monitors.push_back(m);
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return 1;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  const GDBusInterfaceVTable vtable = {Call, nullptr, nullptr, {}};
  if (g_dbus_connection_register_object(bus, "/org/gnome/Mutter/DisplayConfig",
                                        node->interfaces[0], &vtable, nullptr, nullptr,
                                        nullptr) == 0) {
    return 1;
  }
  g_bus_own_name_on_connection(bus, "org.gnome.Mutter.DisplayConfig", G_BUS_NAME_OWNER_FLAGS_NONE,
                               nullptr, nullptr, nullptr, nullptr);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}
