// The desktop ways are built into a module of their own, libsolvane-desktops.so beside the
// executable, which only the desktop step's child process loads: the X, GLib and Imlib2
// libraries behind them cost a run that shows no wallpaper nothing, the main program loads
// none of them. The module exports one C function that gives its table; the ways are C++
// objects that cross as they are, both sides coming from the same build with one compiler and
// one libstdc++.
#pragma once

#include <string>

#include "desktops/linux/desktops.h"
#include "platform/posix/unique_fd.h"

namespace desktops {

inline constexpr char kModuleFile[] = "libsolvane-desktops.so";
inline constexpr char kModuleEntry[] = "solvane_desktops_module";

// What the module gives.
struct Module {
  // The build it comes from (SOLVANE_MODULE_BUILD): the program refuses a module of another
  // version, whose Way may be laid out otherwise.
  const char* build;
  // A new way of reaching kind's desktop, which the caller deletes; nullptr for a kind it has
  // none for.
  Way* (*make)(Kind kind);
};

using ModuleEntry = const Module* (*)();

// The build string of this program, which a module must match.
inline constexpr char kModuleBuild[] = SOLVANE_MODULE_BUILD;

// The module file beside the running executable, opened and checked before anything of it is
// loaded: a regular file owned by root or by the user running the program, which neither its
// group nor others may write (a module is code run as the user). The descriptor, to load the
// very file checked; not ok, with why set, when it is missing or refused.
platform::posix::UniqueFd OpenModule(std::string* why);

// The module behind fd (as OpenModule gives it) loaded, its entry called and its build
// checked; nullptr with why set when it does not load or is of another build. Never unloaded:
// the child process that loads it ends soon after.
const Module* LoadModule(int fd, std::string* why);

}  // namespace desktops
