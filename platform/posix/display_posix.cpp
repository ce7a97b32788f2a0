#include <cstdlib>

#include "platform/linux/x_connect.h"
#include "platform/posix/posix.h"

namespace platform::posix {

namespace {

class PosixDisplay : public platform::Display {
 public:
  // The root depth that the X server tells a new connection, read without Xlib: the program
  // loads the X libraries only for the desktop step. Without a display that answers, a
  // true-colour screen is assumed.
  int BitsPerPixel() override {
    return desktops::XRootDepth(std::getenv("DISPLAY"), desktops::kXAnswerLimit).value_or(24);
  }
};

}  // namespace

std::unique_ptr<platform::Display> NewDisplay() { return std::make_unique<PosixDisplay>(); }

}  // namespace platform::posix
