#include "desktops/linux/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace desktops {

namespace {

constexpr int kConnectTimeoutMs = 1500;
constexpr int kCallTimeoutMs = 2000;

bool IsSocket(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Whether the system bus is there: GLib connects to the address given, else to this socket.
bool SystemBusThere() {
  if (const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
      address != nullptr && address[0] != '\0') {
    return true;
  }
  return IsSocket("/var/run/dbus/system_bus_socket");
}

// Whether a bus is there to be had without starting one: GLib looks at the same two places
// first, and would go on to dbus-launch after them.
bool BusThere() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      address != nullptr && address[0] != '\0') {
    return true;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return false;
  return IsSocket(std::string(runtime) + "/bus");
}

// What the connection attempt left, kept on the heap: when the bus does not answer in time it
// is abandoned, and a late completion must still find it.
struct Pending {
  GDBusConnection* connection = nullptr;
  bool done = false;
};

void Connected(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  pending->connection = g_bus_get_finish(result, nullptr);
  pending->done = true;
}

gboolean TimeUp(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

void QuietGlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  });
}

std::unique_ptr<SessionBus> SessionBus::Connect() {
  if (!BusThere()) return nullptr;
  return ConnectTo(G_BUS_TYPE_SESSION);
}

std::unique_ptr<SessionBus> SessionBus::ConnectSystem() {
  if (!SystemBusThere()) return nullptr;
  return ConnectTo(G_BUS_TYPE_SYSTEM);
}

std::unique_ptr<SessionBus> SessionBus::ConnectTo(GBusType type) {
  QuietGlib();
  // The handshake runs on a main context of this call's own, so that it can be given up.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  auto* pending = new Pending;
  Object<GCancellable> cancel(g_cancellable_new());
  g_bus_get(type, cancel.get(), Connected, pending);
  bool time_up = false;
  GSource* timer = g_timeout_source_new(kConnectTimeoutMs);
  g_source_set_callback(timer, TimeUp, &time_up, nullptr);
  g_source_attach(timer, context);
  while (!pending->done && !time_up) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  GDBusConnection* connection = nullptr;
  if (pending->done) {
    connection = pending->connection;
    delete pending;
  } else {
    g_cancellable_cancel(cancel.get());
  }
  g_main_context_pop_thread_default(context);
  // An abandoned attempt keeps its context and Pending: its completion is never dispatched.
  g_main_context_unref(context);
  if (connection == nullptr) return nullptr;
  // The run goes on if the bus goes away.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return std::unique_ptr<SessionBus>(new SessionBus(connection));
}

SessionBus::~SessionBus() { g_object_unref(connection_); }

SessionBus::Reply SessionBus::Call(const char* service, const char* object, const char* interface,
                                   const char* method, GVariant* args, const char* reply_type,
                                   bool start_service) {
  Reply reply;
  GError* error = nullptr;
  GVariant* value = g_dbus_connection_call_sync(
      connection_, service, object, interface, method, args,
      reply_type != nullptr ? G_VARIANT_TYPE(reply_type) : nullptr,
      start_service ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
      nullptr, &error);
  if (value != nullptr) {
    reply.value.reset(value);
    reply.answered = true;
  } else {
    // An error the service itself sent (the bus's own errors have names GIO knows).
    reply.answered = error != nullptr && g_dbus_error_is_remote_error(error);
    g_clear_error(&error);
  }
  return reply;
}

SessionBus::Reply SessionBus::CallBus(const char* method, GVariant* args, const char* reply_type) {
  return Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
              reply_type, /*start_service=*/false);
}

bool SessionBus::NameHasOwner(const char* name) {
  const Reply reply = CallBus("NameHasOwner", g_variant_new("(s)", name), "(b)");
  gboolean owned = FALSE;
  if (reply.value) g_variant_get(reply.value.get(), "(b)", &owned);
  return owned != FALSE;
}

bool SessionBus::StartServiceByName(const char* name) {
  return CallBus("StartServiceByName", g_variant_new("(su)", name, 0u), "(u)").value != nullptr;
}

}  // namespace desktops
