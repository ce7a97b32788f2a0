// One start of the program is one wallpaper change: the run and its report of a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "desktops/desktop.h"
#include "platform/platform.h"

namespace app {

// The settings, the choice of a picture (none ends the run), the wallpaper bitmap, the
// desktop values, and, when the settings ask for it, the wallpaper shown at once. Failures
// propagate. With "LockScreen", then the lock screen's picture.
void RunOnce(platform::Platform& platform, desktops::Desktop& desktop, int display_bits);

// The line a run prints when the login screen's greeter could not read the bitmap at path.
std::string GreeterCannotReadNotice(const std::string& path);

// "Runtime error 217 at XXXXXXXX" for a failure raised at code_offset.
std::string RuntimeErrorText(int error, std::uint32_t code_offset);

// The whole program: the display's bits sampled once, then the run. Returns 0 after a
// completed run; a failure is reported ("Error", the runtime error text naming where it was
// raised, its cause) and ends the process through the platform with exit code 217. An
// exception that is no base::Failure names the run itself: std::bad_alloc as out of
// resources, any other by its type and what().
int ProgramMain(platform::Platform& platform, desktops::Desktop& desktop);

}  // namespace app
