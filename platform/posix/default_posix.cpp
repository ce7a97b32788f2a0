#include "platform/posix/posix.h"

namespace platform {

Platform& Default() {
  // Made once, on first use, and never destroyed: a run may end through Exit() from anywhere.
  static Platform* platform =
      new Platform{*posix::NewProgramLocation().release(), *posix::NewProfileFiles().release(),
                   *posix::NewImageFolder().release(),     *posix::NewFileSystem().release(),
                   *posix::NewDesktop().release(),         *posix::NewClock().release(),
                   *posix::NewDisplay().release(),         *posix::NewErrorReport().release(),
                   *posix::NewProcess().release(),         *posix::NewText().release()};
  return *platform;
}

}  // namespace platform
