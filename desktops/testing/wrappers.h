// Wrappers of a running desktop for tests: one that passes every call on, and one that records
// the calls in a log a test shares with the desktop settings' own recording
// (platform/testing/wrappers.h), so that one log shows the order of both.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "desktops/desktop.h"

namespace desktops::testing {

class DesktopWrapper : public Desktop {
 public:
  explicit DesktopWrapper(Desktop& target) : target_(target) {}
  bool RecordWallpaper(const std::string& path, Placement placement) override {
    return target_.RecordWallpaper(path, placement);
  }
  bool ShowWallpaper(const std::string& path, Placement placement) override {
    return target_.ShowWallpaper(path, placement);
  }
  MonitorLayout Monitors() override { return target_.Monitors(); }
  std::optional<Rect> Screen() override { return target_.Screen(); }
  bool RecordEach(const MonitorLayout& layout, std::span<const std::string> paths,
                  Placement placement) override {
    return target_.RecordEach(layout, paths, placement);
  }
  bool ShowEach(const MonitorLayout& layout, std::span<const std::string> paths,
                Placement placement) override {
    return target_.ShowEach(layout, paths, placement);
  }
  LockScreenResult RecordLockScreen(const std::string& path) override {
    return target_.RecordLockScreen(path);
  }

 private:
  Desktop& target_;
};

// A picture for each monitor in a log: "<name>=<path>, <name>=<path> <placement>" (a path
// without its monitor where there are fewer monitors than paths).
inline std::string EachText(const MonitorLayout& layout, std::span<const std::string> paths,
                            Placement placement) {
  std::string text;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) text += ", ";
    if (i < layout.monitors.size()) text += layout.monitors[i].name + "=";
    text += paths[i];
  }
  return text + " " + PlacementName(placement);
}

// Records every call in log: "record <path> <placement>", "show <path> <placement>" (the
// placement's PlacementName), "monitors", "screen", "record-each <EachText>", "show-each
// <EachText>", "lock-screen <path>".
class RecordingDesktop : public DesktopWrapper {
 public:
  RecordingDesktop(Desktop& target, std::vector<std::string>& shared_log)
      : DesktopWrapper(target), log(shared_log) {}
  bool RecordWallpaper(const std::string& path, Placement placement) override {
    log.push_back("record " + path + " " + PlacementName(placement));
    return DesktopWrapper::RecordWallpaper(path, placement);
  }
  bool ShowWallpaper(const std::string& path, Placement placement) override {
    log.push_back("show " + path + " " + PlacementName(placement));
    return DesktopWrapper::ShowWallpaper(path, placement);
  }
  MonitorLayout Monitors() override {
    log.push_back("monitors");
    return DesktopWrapper::Monitors();
  }
  std::optional<Rect> Screen() override {
    log.push_back("screen");
    return DesktopWrapper::Screen();
  }
  bool RecordEach(const MonitorLayout& layout, std::span<const std::string> paths,
                  Placement placement) override {
    log.push_back("record-each " + EachText(layout, paths, placement));
    return DesktopWrapper::RecordEach(layout, paths, placement);
  }
  bool ShowEach(const MonitorLayout& layout, std::span<const std::string> paths,
                Placement placement) override {
    log.push_back("show-each " + EachText(layout, paths, placement));
    return DesktopWrapper::ShowEach(layout, paths, placement);
  }
  LockScreenResult RecordLockScreen(const std::string& path) override {
    log.push_back("lock-screen " + path);
    return DesktopWrapper::RecordLockScreen(path);
  }
  std::vector<std::string>& log;
};

}  // namespace desktops::testing
