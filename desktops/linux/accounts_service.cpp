// The login screen's picture of the running user, as LightDM's greeters read it: AccountsService
// keeps it for each user as BackgroundFile of the extension interface LightDM installs
// (org.freedesktop.DisplayManager.AccountsService), which a user may set for themself.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "desktops/linux/desktops.h"
#include "desktops/linux/session_bus.h"

namespace desktops {

namespace {

constexpr char kService[] = "org.freedesktop.Accounts";
constexpr char kExtension[] = "org.freedesktop.DisplayManager.AccountsService";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";

// path with its links resolved; nullopt where it cannot be.
std::optional<std::string> Resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// Whether a user who is neither the file's owner nor in its group may read the regular file at
// the resolved path: every folder on its way open to others for passing through, the file for
// reading. The greeter runs as a user of its own.
bool OthersMayRead(const std::string& resolved) {
  struct stat st {};
  if (stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IROTH) == 0) {
    return false;
  }
  for (std::size_t slash = resolved.rfind('/'); slash != std::string::npos && slash > 0;
       slash = resolved.rfind('/', slash - 1)) {
    if (stat(resolved.substr(0, slash).c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
      return false;
    }
  }
  return stat("/", &st) == 0 && (st.st_mode & S_IXOTH) != 0;
}

}  // namespace

bool SetGreeterBackground(const std::string& path, bool* greeter_cannot_read) {
  const std::optional<std::string> resolved = Resolved(path);
  // D-Bus strings are UTF-8.
  if (!resolved || !g_utf8_validate(resolved->c_str(), -1, nullptr)) return false;
  std::unique_ptr<SessionBus> bus = SessionBus::ConnectSystem();
  if (!bus) return false;
  // The user's object, where accounts-daemon runs (it is not started for this).
  const SessionBus::Reply user =
      bus->Call(kService, "/org/freedesktop/Accounts", kService, "FindUserById",
                g_variant_new("(x)", static_cast<gint64>(getuid())), "(o)",
                /*start_service=*/false);
  if (!user.value) return false;
  const gchar* object = nullptr;
  g_variant_get(user.value.get(), "(&o)", &object);
  const std::string user_object = object;
  if (!OthersMayRead(*resolved)) {
    // Told only where the service keeps the property, which a greeter would show.
    *greeter_cannot_read =
        bus->Call(kService, user_object.c_str(), kProperties, "GetAll",
                  g_variant_new("(s)", kExtension), "(a{sv})", /*start_service=*/false)
            .value != nullptr;
    return false;
  }
  return bus->Call(kService, user_object.c_str(), kProperties, "Set",
                   g_variant_new("(ssv)", kExtension, "BackgroundFile",
                                 g_variant_new_string(resolved->c_str())),
                   nullptr, /*start_service=*/false)
             .value != nullptr;
}

}  // namespace desktops
