#include "desktops/memory/memory_desktop.h"

#include "desktops/testing/wrappers.h"

namespace desktops::memory {

bool MemoryDesktop::RecordWallpaper(const std::string& path, Placement placement) {
  memory_.LogDesktop("record " + path + " " + PlacementName(placement));
  return true;
}

bool MemoryDesktop::ShowWallpaper(const std::string& path, Placement placement) {
  memory_.LogDesktop("show " + path + " " + PlacementName(placement));
  return true;
}

MonitorLayout MemoryDesktop::Monitors() {
  memory_.LogDesktop("monitors");
  return monitors_;
}

std::optional<Rect> MemoryDesktop::Screen() {
  memory_.LogDesktop("screen");
  return screen_;
}

bool MemoryDesktop::RecordEach(const MonitorLayout& layout, std::span<const std::string> paths,
                               Placement placement) {
  memory_.LogDesktop("record-each " + testing::EachText(layout, paths, placement));
  return true;
}

bool MemoryDesktop::ShowEach(const MonitorLayout& layout, std::span<const std::string> paths,
                             Placement placement) {
  memory_.LogDesktop("show-each " + testing::EachText(layout, paths, placement));
  return true;
}

LockScreenResult MemoryDesktop::RecordLockScreen(const std::string& path) {
  memory_.LogDesktop("lock-screen " + path);
  return lock_screen_;
}

}  // namespace desktops::memory
