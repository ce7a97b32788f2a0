#include "desktop/desktop.h"

#include "desktop/registry.h"

namespace desktop {

void WriteDesktopSettings(const std::string& tile_wall, const std::string& save_file,
                          platform::Registry& registry) {
  TRegistry reg(registry);
  // A key that cannot be opened shows up as a failed write of the first value.
  reg.OpenKey(kDesktopKey);
  reg.WriteString("TileWallpaper", tile_wall);
  reg.WriteString("Wallpaper", save_file);
  reg.CloseKey();
}

}  // namespace desktop
