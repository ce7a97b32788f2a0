// The desktop on POSIX: its settings in the user's registry store, its wallpaper on the X root
// window.
#include <cstdint>
#include <vector>

#include "platform/posix/posix.h"
#include "platform/posix/registry_store.h"
#include "platform/posix/x_root_wallpaper.h"

namespace platform::posix {

namespace {

// Open settings: every write goes to the store file at once (there is nothing to flush or
// close), so another process sees each value as soon as it is set.
class StoreSettings : public DesktopSettings {
 public:
  explicit StoreSettings(std::string path) : store_(std::move(path)) {}
  Status SetText(std::string_view name, std::string_view value) override {
    // A C string: the text's bytes and the NUL after them.
    std::vector<std::uint8_t> data(value.begin(), value.end());
    data.push_back(0);
    return store_.Write(kDesktopKey, name, formats::regtext::kTypeText, data);
  }

 private:
  RegistryStore store_;
};

class PosixDesktop : public Desktop {
 public:
  // Whether the settings can be written shows when a value is written, from the permission
  // bits of the store file and its folder.
  Status OpenSettings(std::unique_ptr<DesktopSettings>* settings) override {
    std::string path = RegistryStorePath();
    if (path.empty()) return Status::Error("no home folder to keep the registry store in");
    if (Status found = RegistryStore(path).FindKey(kDesktopKey); !found.ok()) return found;
    *settings = std::make_unique<StoreSettings>(std::move(path));
    return Status();
  }

  // The flags Windows takes to tell running programs of the change have no counterpart: on X
  // the root's property change reaches every program that watches it.
  bool ShowWallpaper(const std::string& path, bool tiled) override {
    if (path.empty()) return false;
    return ShowOnXRoot(path, tiled);
  }
};

}  // namespace

std::unique_ptr<Desktop> NewDesktop() { return std::make_unique<PosixDesktop>(); }

}  // namespace platform::posix
