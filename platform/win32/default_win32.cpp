#include "platform/win32/win32.h"

namespace platform {

Platform& Default() {
  static win32::Win32ExecutablePath executable;
  static win32::Win32ProfileFiles profiles;
  static win32::Win32DirectorySearch directories;
  static win32::Win32Files files;
  static win32::Win32Registry registry;
  static win32::Win32SystemParameters system_parameters;
  static win32::Win32Clock clock;
  static win32::Win32Display display;
  static win32::Win32MessageBox message_box;
  static win32::Win32Process process;
  static win32::Win32Text text;
  static Platform platform{executable, profiles, directories, files,   registry, system_parameters,
                           clock,      display,  message_box, process, text};
  return platform;
}

}  // namespace platform
