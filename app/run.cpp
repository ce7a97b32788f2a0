#include "app/run.h"

#include <cstdio>
#include <exception>

#include "desktop/desktop.h"
#include "imagepick/imagepick.h"
#include "platform/failure.h"
#include "settings/settings.h"
#include "wallpaper/wallpaper.h"

namespace app {

void RunOnce(platform::Platform& platform, int display_bits) {
  const settings::Settings s = settings::LoadSettings(platform.program, platform.profiles);
  const std::string image = imagepick::ChooseImage(s.image_dir, platform.images, platform.clock);
  if (image.empty()) return;
  wallpaper::WriteWallpaperBitmap(platform.files, platform.text, display_bits, image, s.save_file);
  desktop::RecordWallpaper(platform.desktop, s.tile_wall, s.save_file, s.placement);
  if (s.apply) desktop::ShowWallpaper(platform.desktop, s.save_file, s.placement);
}

std::string RuntimeErrorText(int error, std::uint32_t code_offset) {
  std::string text = "Runtime error     at 00000000";
  const std::string number = std::to_string(error);
  text.replace(14, number.size(), number);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(code_offset));
  text.replace(text.size() - 8, 8, hex);
  return text;
}

int ProgramMain(platform::Platform& platform) {
  const void* failed_at = nullptr;
  std::string cause;
  try {
    const int display_bits = platform.display.BitsPerPixel();
    RunOnce(platform, display_bits);
    return 0;
  } catch (const platform::Failure& failure) {
    failed_at = failure.address();
    cause = failure.Cause();
  } catch (const std::exception& e) {
    // Out of memory and the like carry no throw site of ours: name the run itself.
    failed_at = reinterpret_cast<const void*>(&RunOnce);
    cause = std::string(platform::messages::kOutOfResources) + ": " + e.what();
  } catch (...) {
    failed_at = reinterpret_cast<const void*>(&RunOnce);
    cause = std::string(platform::messages::kOutOfResources);
  }
  platform.error_report.Show("Error", RuntimeErrorText(217, platform::ImageOffset(failed_at)),
                             cause);
  platform.process.Exit(217);
  return 217;  // for a process that would not end there
}

}  // namespace app
