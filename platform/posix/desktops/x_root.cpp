// A bare X server: nothing stored (the root window forgets at the server's end), the picture
// painted on the root window.
#include "platform/posix/desktops/desktops.h"
#include "platform/posix/x_root_wallpaper.h"

namespace platform::posix::desktops {

namespace {

class XRoot : public Way {
 public:
  bool Record(const std::string&, bool) override { return false; }
  bool Show(const std::string& path, bool tiled) override { return ShowOnXRoot(path, tiled); }
};

}  // namespace

std::unique_ptr<Way> NewXRoot() { return std::make_unique<XRoot>(); }

}  // namespace platform::posix::desktops
