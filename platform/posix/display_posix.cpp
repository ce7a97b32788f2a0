#include "platform/linux/x_connect.h"
#include "platform/posix/posix.h"

// Xlib defines macros such as Status, None and Bool: after every other header.
#include <X11/Xlib.h>

namespace platform::posix {

namespace {

class PosixDisplay : public platform::Display {
 public:
  int BitsPerPixel() override {
    // Without a display that answers, a true-colour screen is assumed.
    ::Display* display = desktops::OpenDisplayWithin();
    if (display == nullptr) return 24;
    int depth = DefaultDepth(display, DefaultScreen(display));
    XCloseDisplay(display);
    return depth;
  }
};

}  // namespace

std::unique_ptr<platform::Display> NewDisplay() { return std::make_unique<PosixDisplay>(); }

}  // namespace platform::posix
