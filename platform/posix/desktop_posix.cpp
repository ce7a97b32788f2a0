// The desktop on POSIX: its settings in the user's registry store, and the wallpaper in the
// running desktop's own settings and on its screen, reached in the way that desktop answers.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/linux/desktops.h"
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

  bool RecordWallpaper(const std::string& path, Placement placement) override {
    if (path.empty()) return false;
    return FirstThatAnswers([&](desktops::Way& way) { return way.Record(path, placement); });
  }

  bool ShowWallpaper(const std::string& path, Placement placement) override {
    if (path.empty()) return false;
    return FirstThatAnswers([&](desktops::Way& way) { return way.Show(path, placement); });
  }

 private:
  // The ways that apply to this session, in order, until one of them answers.
  template <typename Call>
  static bool FirstThatAnswers(Call call) {
    for (desktops::Kind kind : desktops::Detect(std::getenv)) {
      if (std::unique_ptr<desktops::Way> way = desktops::Make(kind); way && call(*way)) return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Desktop> NewDesktop() { return std::make_unique<PosixDesktop>(); }

}  // namespace platform::posix
