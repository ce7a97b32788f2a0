#include "desktop/desktop.h"

#include <memory>

#include "platform/failure.h"

namespace desktop {

namespace {

// Raises the failure of the value name when status is not ok, with the reason it gives.
void Check(const platform::Status& status, std::string_view name) {
  if (!status.ok()) {
    throw platform::Failure(platform::FailureKind::kRegistry,
                            platform::Substitute(kSetFailed, name), status.reason());
  }
}

}  // namespace

void RecordWallpaper(platform::Desktop& desktop, const std::string& tile_wall,
                     const std::string& save_file, platform::Placement placement) {
  {
    std::unique_ptr<platform::DesktopSettings> settings;
    // Settings that cannot be opened fail the first value, with the open's reason.
    Check(desktop.OpenSettings(&settings), "TileWallpaper");
    const platform::DesktopSettings::NamedText values[] = {
        {"TileWallpaper", tile_wall},
        {"Wallpaper", save_file},
    };
    std::size_t refused = 0;
    const platform::Status set = settings->SetTexts(values, &refused);
    Check(set, set.ok() ? std::string_view() : values[refused].name);
  }
  // Settings of the desktop's own come second and cannot fail the run: the desktop settings
  // above are the record every build keeps.
  desktop.RecordWallpaper(save_file, placement);
}

void ShowWallpaper(platform::Desktop& desktop, const std::string& save_file,
                   platform::Placement placement) {
  desktop.ShowWallpaper(save_file, placement);
}

}  // namespace desktop
