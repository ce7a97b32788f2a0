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
                     const std::string& save_file) {
  {
    std::unique_ptr<platform::DesktopSettings> settings;
    // Settings that cannot be opened fail the first value, with the open's reason.
    Check(desktop.OpenSettings(&settings), "TileWallpaper");
    Check(settings->SetText("TileWallpaper", tile_wall), "TileWallpaper");
    Check(settings->SetText("Wallpaper", save_file), "Wallpaper");
  }
  // Settings of the desktop's own come second and cannot fail the run: the desktop settings
  // above are the record every build keeps.
  desktop.RecordWallpaper(save_file, Tiled(tile_wall));
}

bool Tiled(std::string_view tile_wall) { return tile_wall == "1"; }

}  // namespace desktop
