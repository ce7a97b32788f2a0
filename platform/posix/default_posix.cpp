#include <signal.h>

#include "platform/posix/posix.h"

namespace platform {

Platform& Default() {
  // A write past the file size limit (ulimit -f) then fails as a full disk does, keeping the
  // old file and leaving no new one, instead of ending the process without a word.
  static const bool size_limit_is_a_failure = [] { return signal(SIGXFSZ, SIG_IGN) != SIG_ERR; }();
  (void)size_limit_is_a_failure;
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
