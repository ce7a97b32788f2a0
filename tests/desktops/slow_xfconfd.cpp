// An xfconfd that answers slowly: it owns org.xfce.Xfconf on the session bus, lists ten
// backdrops of channel xfce4-desktop at once, and answers each SetProperty only after
// 1.9 seconds, just within a client's two-second limit for one call.
#include <gio/gio.h>

#include <string>

namespace {

// Registers one object on the session bus and serves it from a single main loop. GDBus checks
// incoming calls against this XML before they reach Call, which answers a listing directly and
// hands any other call to a timer that ends in AnswerLate. No property is stored, so a listing
// looks the same after a set.
constexpr char kIntrospection[] =
    "<node><interface name='org.xfce.Xfconf'>"
    "<method name='GetAllProperties'><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='a{sv}' direction='out'/></method>"
    "<method name='SetProperty'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='in'/></method>"
    "</interface></node>";

// Returning the value also gives up the invocation, so the timer must fire only once; the null
// value is an empty reply, as SetProperty declares no output.
gboolean AnswerLate(gpointer invocation) {
  g_dbus_method_invocation_return_value(static_cast<GDBusMethodInvocation*>(invocation), nullptr);
  return G_SOURCE_REMOVE;
}

void Call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
          GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "GetAllProperties") == 0) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    for (int i = 0; i < 10; ++i) {
      const std::string key =
          "/backdrop/screen0/monitor" + std::to_string(i) + "/workspace0/last-image";
      g_variant_builder_add(&properties, "{sv}", key.c_str(), g_variant_new_string("/old.bmp"));
    }
    // Building the tuple consumes the builder, so it needs no clearing.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sv})", &properties));
    return;
  }
  // A timer, not a sleep, keeps the loop free: overlapping calls each wait 1.9 seconds from their
  // own arrival, while ten made in turn take about 19.
  g_timeout_add(1900, AnswerLate, invocation);
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return 1;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  const GDBusInterfaceVTable vtable = {Call, nullptr, nullptr, {}};
  if (g_dbus_connection_register_object(bus, "/org/xfce/Xfconf", node->interfaces[0], &vtable,
                                        nullptr, nullptr, nullptr) == 0) {
    return 1;
  }
  // Requested after the object is registered, so that a client that sees the name finds the object
  // there.
  g_bus_own_name_on_connection(bus, "org.xfce.Xfconf", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                               nullptr, nullptr, nullptr);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}
