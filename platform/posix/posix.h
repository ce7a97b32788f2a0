// The POSIX implementations of the platform operations. Their classes are private to their
// files; these functions make them, for Default() and for the tests of this folder.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace platform::posix {

// The running executable through /proc/self/exe.
std::unique_ptr<ProgramLocation> NewProgramLocation();
// Settings files read whole and replaced atomically on every write, writers taking turns.
std::unique_ptr<ProfileFiles> NewProfileFiles();
// Folder listings in byte order of the names; "." names and anything that is no regular file
// are left out.
std::unique_ptr<ImageFolder> NewImageFolder();
// Files read directly and replaced atomically, or written in place where no new file may be
// made beside them.
std::unique_ptr<FileSystem> NewFileSystem();
// The desktop settings in the user's registry store (registry_store.h); the wallpaper in the
// running desktop's own settings and on its screen, through the first of the desktops in
// platform/linux/ that the session names and that answers.
std::unique_ptr<Desktop> NewDesktop();
std::unique_ptr<Clock> NewClock();
// The depth of the X screen, or 24 without a display.
std::unique_ptr<Display> NewDisplay();
// Reports on standard error.
std::unique_ptr<ErrorReport> NewErrorReport();
std::unique_ptr<Process> NewProcess();
// ASCII lower case: other bytes stand for themselves.
std::unique_ptr<Text> NewText();

}  // namespace platform::posix
