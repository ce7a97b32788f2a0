#include "desktop/desktop.h"

#include <memory>

#include "platform/failure.h"

namespace desktop {

namespace {

// Sets one value; settings that are not open refuse it with the reason they gave.
void SetValue(platform::DesktopSettings* settings, const platform::Status& opened,
              std::string_view name, const std::string& value) {
  platform::Status set = settings != nullptr ? settings->SetText(name, value) : opened;
  if (!set.ok()) {
    throw platform::Failure(platform::FailureKind::kRegistry,
                            platform::Substitute(kSetFailed, name), set.reason());
  }
}

}  // namespace

void RecordWallpaper(platform::Desktop& desktop, const std::string& tile_wall,
                     const std::string& save_file) {
  {
    std::unique_ptr<platform::DesktopSettings> settings;
    const platform::Status opened = desktop.OpenSettings(&settings);
    if (!opened.ok()) settings.reset();
    SetValue(settings.get(), opened, "TileWallpaper", tile_wall);
    SetValue(settings.get(), opened, "Wallpaper", save_file);
  }
  // Settings of the desktop's own come second and cannot fail the run: the desktop settings
  // above are the record every build keeps.
  desktop.RecordWallpaper(save_file, Tiled(tile_wall));
}

bool Tiled(std::string_view tile_wall) { return tile_wall == "1"; }

}  // namespace desktop
