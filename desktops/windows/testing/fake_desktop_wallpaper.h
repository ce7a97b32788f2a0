// A desktop wallpaper object of the test's own, which the system hands out for
// CLSID_DesktopWallpaper in this process while it lives (Wine has none of its own): it tells
// the monitors it is given and records every call that sets something.
#pragma once

#include <string>
#include <vector>

namespace desktops::testing {

struct FakeMonitor {
  std::wstring path;  // its device path
  long left = 0, top = 0, right = 0, bottom = 0;
  bool attached = true;  // a detached one has no rectangle (GetMonitorRECT gives S_FALSE)
};

class FakeDesktopWallpaper {
 public:
  // Initialises COM on the calling thread (apartment-threaded) and registers the class there.
  explicit FakeDesktopWallpaper(std::vector<FakeMonitor> monitors);
  ~FakeDesktopWallpaper();
  FakeDesktopWallpaper(const FakeDesktopWallpaper&) = delete;
  FakeDesktopWallpaper& operator=(const FakeDesktopWallpaper&) = delete;

  bool registered() const;
  // "SetPosition 4", "SetWallpaper <monitor>|<picture>", in the order they came.
  const std::vector<std::wstring>& calls() const;
  // References to the object handed out and not released yet.
  long held() const;

  struct Object;

 private:
  Object* object_;
  unsigned long cookie_ = 0;
  long baseline_ = 0;
  bool registered_ = false;
};

// The object as an in-process server (fake_wallpaper_server.cpp) hands it out: its
// IClassFactory, which lives as long as the process. Each call it records also goes to
// log_file, a line of UTF-8.
void* ServedClassFactory(std::vector<FakeMonitor> monitors, std::wstring log_file);

}  // namespace desktops::testing
