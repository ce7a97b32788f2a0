// The desktop settings on POSIX: the user's registry store.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/posix.h"
#include "platform/posix/registry_store.h"

namespace platform::posix {

namespace {

// Open settings: every write goes to the store file at once (there is nothing to flush or
// close), so another process sees each value as soon as it is set.
class StoreSettings : public DesktopSettings {
 public:
  explicit StoreSettings(std::string path) : store_(std::move(path)) {}
  Status SetText(std::string_view name, std::string_view value) override {
    const NamedText text{name, value};
    std::size_t refused = 0;
    return SetTexts(std::span(&text, 1), &refused);
  }

  // All the values in one replacement of the store, which reaches the disk once; a refusal
  // sets none of them and names the first.
  Status SetTexts(std::span<const NamedText> values, std::size_t* refused) override {
    // C strings: the text's bytes and the NUL after them.
    std::vector<std::vector<std::uint8_t>> data;
    std::vector<RegistryStore::Item> items;
    data.reserve(values.size());
    for (const NamedText& v : values) {
      data.emplace_back(v.value.begin(), v.value.end());
      data.back().push_back(0);
      items.push_back({v.name, formats::regtext::kTypeText, data.back()});
    }
    *refused = 0;
    return store_.Write(kDesktopKey, items);
  }

 private:
  RegistryStore store_;
};

class StoreDesktop : public Desktop {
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
};

}  // namespace

std::unique_ptr<Desktop> NewDesktop() { return std::make_unique<StoreDesktop>(); }

}  // namespace platform::posix
