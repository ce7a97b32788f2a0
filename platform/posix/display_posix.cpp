#include <cstdlib>

#include "platform/posix/posix.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/x_connect.h"

namespace platform::posix {

namespace {

class PosixDisplay : public platform::Display {
 public:
  // The root depth that the X server tells a new connection, read without Xlib: the program
  // loads the X libraries only for the desktop step. Without a display that answers, a
  // true-colour screen is assumed.
  int BitsPerPixel() override {
    // The connection stays open, idle, until the run ends: an X server that its last client
    // leaves resets itself, and the desktop step's own connections would wait some 20 ms for
    // that.
    return XRootDepth(std::getenv("DISPLAY"), kXAnswerLimit, &held_).value_or(24);
  }

 private:
  UniqueFd held_;
};

}  // namespace

std::unique_ptr<platform::Display> NewDisplay() { return std::make_unique<PosixDisplay>(); }

}  // namespace platform::posix
