/*
 * Makes the Win32 parts on the first call of Default() and returns the same Platform on every
 * later one. Threads that arrive during that first call wait until it is complete.
 */
#include "platform/win32/win32.h"

namespace platform {

Platform& Default() {
  static const std::unique_ptr<ProgramLocation> program = win32::MakeProgramLocation();
  static const std::unique_ptr<ProfileFiles> profiles = win32::MakeProfileFiles();
  static const std::unique_ptr<ImageFolder> images = win32::MakeImageFolder();
  static const std::unique_ptr<FileSystem> files = win32::MakeFileSystem();
  static const std::unique_ptr<Desktop> desktop = win32::MakeDesktop();
  static const std::unique_ptr<Clock> clock = win32::MakeClock();
  static const std::unique_ptr<Display> display = win32::MakeDisplay();
  static const std::unique_ptr<ErrorReport> error_report = win32::MakeErrorReport();
  static const std::unique_ptr<Process> process = win32::MakeProcess();
  static const std::unique_ptr<Text> text = win32::MakeText();
  // Must stay last: it is built from the objects above, and statics are destroyed in reverse
  // order, so it goes before them.
  static Platform platform{*program, *profiles, *images,       *files,   *desktop,
                           *clock,   *display,  *error_report, *process, *text};
  return platform;
}

}  // namespace platform
