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
  // What RecordLockScreen answers; kSet until set.
  void SetLockScreenResult(LockScreenResult result) { lock_screen_ = result; }
  // The screen Screen() tells of; none until set.
  void SetScreen(std::optional<Rect> screen) { screen_ = screen; }

  // Log entries: "record <path> <placement>", "show <path> <placement>", "monitors", "screen",
  // "record-each <testing::EachText>", "show-each <testing::EachText>", "lock-screen <path>";
  // each call answers.
  bool RecordWallpaper(const std::string& path, Placement placement) override;
  bool ShowWallpaper(const std::string& path, Placement placement) override;
  MonitorLayout Monitors() override;
  std::optional<Rect> Screen() override;
  bool RecordEach(const MonitorLayout& layout, std::span<const std::string> paths,
                  Placement placement) override;
  bool ShowEach(const MonitorLayout& layout, std::span<const std::string> paths,
                Placement placement) override;
  LockScreenResult RecordLockScreen(const std::string& path) override;

 private:
  platform::memory::MemoryPlatform& memory_;
  MonitorLayout monitors_;
  LockScreenResult lock_screen_ = LockScreenResult::kSet;
  std::optional<Rect> screen_;
};

}  // namespace desktops::memory
