// An X server of a test's own (Xvfb, or Xorg's dummy driver) and the few looks at its root window
// that tests take. The X headers stay in platform/: ids are plain numbers here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace desktops::testing {

class Xvfb {
 public:
  // Starts Xvfb on a display number it picks itself, with one screen of depth bits (24
  // unless told) and its further arguments (-auth FILE). -noreset keeps the root's
  // background when the last client has gone.
  Xvfb(int width, int height, int depth = 24, const std::vector<std::string>& more = {});
  // Xorg with the dummy video driver instead, for a test that needs several monitors: its
  // outputs DUMMY0 to DUMMY15 are RandR outputs as GDK and Qt take them (Xvfb has one), set up
  // with xrandr (DUMMY0 starts at 1024 x 768, the others off). Its configuration and log go to
  // folder.
  explicit Xvfb(const std::string& folder);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // false when the machine has no such server program.
  bool installed() const { return installed_; }
  // ":N" once the server accepts clients, "" when it did not start (see error()).
  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }  // the server's, for a test that stops it

 private:
  // Starts the program name found on PATH with the arguments all servers get, then server_args.
  void Start(const std::string& name, const std::vector<std::string>& server_args);

  bool installed_ = false;
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

struct RootImage {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row from the top
  std::uint32_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// What the root window shows now.
std::optional<RootImage> ReadRoot(const std::string& display);
// A PIXMAP property of the root window, e.g. "_XROOTPMAP_ID".
std::optional<unsigned long> RootPixmapProperty(const std::string& display,
                                                const std::string& name);
void SetRootPixmapProperty(const std::string& display, const std::string& name,
                           unsigned long pixmap);
// Whether the server still has a pixmap with this id.
bool PixmapExists(const std::string& display, unsigned long pixmap);

// A RandR 1.5 monitor of the root, in root coordinates.
struct MonitorBox {
  std::string name;
  int x, y, width, height;
};
// Splits the root into these monitors, as `xrandr --setmonitor` does: with first_output, the
// first takes the server's first output, so that the server's own monitor for it goes; the
// others have none. A monitor of a name the root has already is replaced. false when the
// server refused.
bool SetMonitors(const std::string& display, const std::vector<MonitorBox>& monitors,
                 bool first_output = true);

// A client that stays connected while it lives and owns one small pixmap.
class PixmapOwner {
 public:
  explicit PixmapOwner(const std::string& display);
  ~PixmapOwner();
  PixmapOwner(const PixmapOwner&) = delete;
  PixmapOwner& operator=(const PixmapOwner&) = delete;
  unsigned long pixmap() const { return pixmap_; }

 private:
  void* display_ = nullptr;
  unsigned long pixmap_ = 0;
};

}  // namespace desktops::testing
