// An in-memory running desktop for tests, in both builds: every call is added to the log of the
// in-memory platform it belongs to (MemoryPlatform::desktop_log), and it tells of the monitors a
// test sets.
#pragma once

#include "desktops/desktop.h"
#include "platform/memory/memory_platform.h"

namespace desktops::memory {

class MemoryDesktop : public Desktop {
 public:
  explicit MemoryDesktop(platform::memory::MemoryPlatform& memory) : memory_(memory) {}

  // The monitors Monitors() tells of; kNone until set.
  void SetMonitors(MonitorLayout layout) { monitors_ = std::move(layout); }

  // Log entries: "record <path> <placement>", "show <path> <placement>", "monitors",
  // "record-each <testing::EachText>", "show-each <testing::EachText>"; each call answers.
  bool RecordWallpaper(const std::string& path, Placement placement) override;
  bool ShowWallpaper(const std::string& path, Placement placement) override;
  MonitorLayout Monitors() override;
  bool RecordEach(const MonitorLayout& layout, std::span<const std::string> paths,
                  Placement placement) override;
  bool ShowEach(const MonitorLayout& layout, std::span<const std::string> paths,
                Placement placement) override;

 private:
  platform::memory::MemoryPlatform& memory_;
  MonitorLayout monitors_;
};

}  // namespace desktops::memory
