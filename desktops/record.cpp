#include "desktops/record.h"

#include <iterator>
#include <memory>
#include <span>

#include "base/failure.h"

namespace desktops {

namespace {

// Raises the failure of the value name when status is not ok, with the reason it gives.
void Check(const base::Status& status, std::string_view name) {
  if (!status.ok()) {
    throw base::Failure(base::FailureKind::kRegistry, base::Substitute(kSetFailed, name),
                        status.reason());
  }
}

// The desktop values every build keeps.
void SetValues(platform::Desktop& settings, const std::string& tile_wall,
               const std::string& save_file, std::optional<layout::Placement> style) {
  std::unique_ptr<platform::DesktopSettings> opened;
  // Settings that cannot be opened fail the first value, with the open's reason.
  Check(settings.OpenSettings(&opened), "TileWallpaper");
  // WallpaperStyle only with a Style, after the other two.
  const platform::DesktopSettings::NamedText values[] = {
      {"TileWallpaper", style ? TileFor(*style) : std::string_view(tile_wall)},
      {"Wallpaper", save_file},
      {"WallpaperStyle", style ? WallpaperStyleFor(*style) : std::string_view()},
  };
  std::size_t refused = 0;
  const base::Status set =
      opened->SetTexts(std::span(values, style ? std::size(values) : 2), &refused);
  Check(set, set.ok() ? std::string_view() : values[refused].name);
}

}  // namespace

void RecordWallpaper(platform::Desktop& settings, Desktop& desktop, const std::string& tile_wall,
                     const std::string& save_file, Placement placement,
                     std::optional<Placement> style) {
  SetValues(settings, tile_wall, save_file, style);
  // Settings of the desktop's own come second and cannot fail the run: the desktop settings
  // above are the record every build keeps.
  desktop.RecordWallpaper(save_file, placement);
}

void RecordEach(platform::Desktop& settings, Desktop& desktop, const std::string& tile_wall,
                const MonitorLayout& layout, std::span<const std::string> paths,
                Placement placement, std::optional<Placement> style) {
  SetValues(settings, tile_wall, paths.front(), style);
  desktop.RecordEach(layout, paths, placement);
}

std::string_view TileFor(layout::Placement style) {
  return style == layout::Placement::kTile ? "1" : "0";
}

std::string_view WallpaperStyleFor(layout::Placement style) {
  switch (style) {
    case layout::Placement::kCentre:
    case layout::Placement::kTile:
      return "0";
    case layout::Placement::kStretch:
      return "2";
    case layout::Placement::kFit:
      return "6";
    case layout::Placement::kFill:
      return "10";
    case layout::Placement::kSpan:
      return "22";
  }
  return "0";
}

}  // namespace desktops
