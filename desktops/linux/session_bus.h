// The user's session bus, for the desktops whose services answer there (dconf, xfconf,
// plasmashell). Only a bus that is already running is used: none is started for the purpose,
// and a bus or a service that does not answer gives up within a second or two.
#pragma once

#include <gio/gio.h>

#include <memory>

namespace desktops {

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Object = std::unique_ptr<T, ObjectUnref>;

// GLib reports its troubles (no bus, a dconf commit that failed) on stderr; a run prints
// nothing, and a desktop that cannot be reached is only skipped. Set once per process.
void QuietGlib();

class SessionBus {
 public:
  // The bus that $DBUS_SESSION_BUS_ADDRESS names, else the one at $XDG_RUNTIME_DIR/bus; nullptr
  // when there is none or it does not answer. X11's autolaunch is never used: it would start a
  // bus of its own and leave it running. The connection is GLib's shared one, which dconf's
  // settings backend writes through too.
  static std::unique_ptr<SessionBus> Connect();
  // The system bus ($DBUS_SYSTEM_BUS_ADDRESS, else the machine's socket), for the services of
  // the machine (AccountsService), reached the same way.
  static std::unique_ptr<SessionBus> ConnectSystem();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  struct Reply {
    Variant value;  // of the reply type; null on failure
    // Whether the service answered, if only with an error of its own.
    bool answered = false;
  };
  // One method call with a short timeout. args is a tuple, consumed when floating; reply_type
  // nullptr takes any reply.
  // start_service: let the bus start the service when it is not running.
  Reply Call(const char* service, const char* object, const char* interface, const char* method,
             GVariant* args, const char* reply_type, bool start_service);

  // Whether a name on the bus has an owner.
  bool NameHasOwner(const char* name);
  // Has the bus start a service, where it is not running yet; false when it cannot.
  bool StartServiceByName(const char* name);

 private:
  explicit SessionBus(GDBusConnection* connection) : connection_(connection) {}
  static std::unique_ptr<SessionBus> ConnectTo(GBusType type);
  Reply CallBus(const char* method, GVariant* args, const char* reply_type);
  GDBusConnection* connection_;
};

}  // namespace desktops
