/*
 * Performs one wallpaper change as the side effect of constructing an object. InitializeUnit
 * builds a TSolvane, whose constructor calls Run; LoadSettings fills the public members that the
 * later steps read, so it has to come first. Failures leave the constructor as exceptions and end
 * up in ProgramMain, which calls FinalizeUnit and then reports.
 */
#include "app/solvane_f.h"

#include <cstdio>
#include <new>

#include "desktop/desktop.h"
#include "imagepick/imagepick.h"
#include "platform/errors.h"
#include "settings/settings.h"
#include "wallpaper/wallpaper.h"

namespace app {

std::unique_ptr<TSolvane> Changer;

TSolvane::TSolvane(platform::Platform& platform, const StartupState& startup)
    : platform_(platform), startup_(startup) {
  Run();
}

void TSolvane::Run() {
  LoadSettings();
  const std::string path = ChooseImage();
  // With no picture to use, the run ends normally before the bitmap or the desktop settings are
  // touched.
  if (path.empty()) return;
  WriteWallpaperBitmap(path);
  WriteDesktopSettings();
  if (Apply) {
    // The system reads the picture from SaveFile, so the bitmap must have been written by now.
    platform_.system_parameters.Info(platform::kSpiSetDeskWallpaper, 0, SaveFile,
                                     platform::kSpifSendWinIniChange);
  }
}

void TSolvane::LoadSettings() {
  settings::Settings s = settings::LoadSettings(platform_.executable, platform_.profiles);
  SaveFile = std::move(s.SaveFile);
  ImgDir = std::move(s.ImgDir);
  TileWall = std::move(s.TileWall);
  Apply = s.Apply;
}

std::string TSolvane::ChooseImage() {
  return imagepick::ChooseImage(ImgDir, platform_.directories, platform_.clock);
}

void TSolvane::WriteWallpaperBitmap(const std::string& path) {
  wallpaper::WriteWallpaperBitmap(platform_.files, platform_.text, startup_.display_bits, path,
                                  SaveFile);
}

void TSolvane::WriteDesktopSettings() {
  desktop::WriteDesktopSettings(TileWall, SaveFile, platform_.registry);
}

void InitializeUnit(platform::Platform& platform, const StartupState& startup) {
  auto instance = std::make_unique<TSolvane>(platform, startup);
  // Reached only when the constructor has returned; if it throws, Changer stays null, which
  // reset() in FinalizeUnit accepts.
  Changer = std::move(instance);
}

void FinalizeUnit() { Changer.reset(); }

std::string RuntimeErrorText(int error, std::uint32_t code_offset) {
  std::string text = "Runtime error     at 00000000";
  std::string number = std::to_string(error);
  // 217 overwrites the blanks at index 14 to 16; further down the offset replaces the last eight
  // zeros, 0x4A3F as 00004A3F.
  text.replace(14, number.size(), number);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(code_offset));
  text.replace(text.size() - 8, 8, hex);
  return text;
}

int ProgramMain(platform::Platform& platform) {
  bool failed = false;
  const void* failed_at = nullptr;
  try {
    StartupState startup;
    startup.display_bits = platform.display.BitsPerPixel();
    InitializeUnit(platform, startup);
  } catch (const platform::Exception& e) {
    failed = true;
    failed_at = e.Address();
  } catch (...) {
    // Out of memory and the like carry no throw site of ours: name the run itself.
    failed = true;
    failed_at = reinterpret_cast<const void*>(&InitializeUnit);
  }
  // Runs after success and failure alike, and before Exit, which may not return.
  FinalizeUnit();
  if (failed) {
    platform.message_box.Show(RuntimeErrorText(217, platform::ImageOffset(failed_at)), "Error");
    platform.process.Exit(217);
  }
  return 0;
}

}  // namespace app
