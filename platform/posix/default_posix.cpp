#include "platform/posix/posix.h"

namespace platform {

Platform& Default() {
  static posix::PosixExecutablePath executable;
  static posix::PosixProfileFiles profiles;
  static posix::PosixDirectorySearch directories;
  static posix::PosixFiles files;
  static posix::PosixRegistry registry;
  static posix::PosixSystemParameters system_parameters;
  static posix::PosixClock clock;
  static posix::PosixDisplay display;
  static posix::PosixMessageBox message_box;
  static posix::PosixProcess process;
  static posix::PosixText text;
  static Platform platform{executable, profiles, directories, files,       registry, system_parameters,
                           clock,      display,  message_box, process, text};
  return platform;
}

}  // namespace platform
