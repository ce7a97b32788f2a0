// The run object and its unit: one start of the program is one wallpaper change.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace app {

// What the platform's units have fixed before the run object is made.
struct StartupState {
  int display_bits = 24;  // the screen's bits per pixel, sampled once
};

class TSolvane {
 public:
  // Performs the whole change.
  TSolvane(platform::Platform& platform, const StartupState& startup);

  std::string SaveFile;
  std::string ImgDir;
  std::string TileWall;
  bool Apply = false;

  void Run();
  void LoadSettings();
  std::string ChooseImage();
  void WriteWallpaperBitmap(const std::string& path);
  void WriteDesktopSettings();

 private:
  platform::Platform& platform_;
  StartupState startup_;
};

// Holds the run object once its constructor has returned.
extern std::unique_ptr<TSolvane> Changer;

void InitializeUnit(platform::Platform& platform, const StartupState& startup);
void FinalizeUnit();

// "Runtime error 217 at XXXXXXXX" for a failure raised at code_offset.
std::string RuntimeErrorText(int error, std::uint32_t code_offset);

// The program block: start-up, the run, shut-down. Returns the exit code of a completed run;
// an uncaught failure ends the process through the platform with exit code 217.
int ProgramMain(platform::Platform& platform);

}  // namespace app
