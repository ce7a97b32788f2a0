// The desktop ways are built into a module of their own, libsolvane-desktops.so beside the
// executable, which only the desktop step's child process loads: the X, GLib and Imlib2
// libraries behind them cost a run that shows no wallpaper nothing, the main program loads
// none of them. The module exports one C function over bytes: the program's request in, the
// module's reply out (codec.h). Nothing of C++ crosses, so the two need not share a compiler or
// a libstdc++; the protocol version in the request is all they must agree on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/posix/unique_fd.h"

// The module's entry: the request of size bytes at request done (the session's desktops, found
// in the table of its backends, tried in order) and the reply written to reply, capacity bytes of room (kMaxMessage is always enough),
// *reply_size set to its size. One of the results below.
extern "C" int solvane_desktops_call(const unsigned char* request, std::size_t size,
                                     unsigned char* reply, std::size_t capacity,
                                     std::size_t* reply_size);

namespace desktops {

inline constexpr char kModuleFile[] = "libsolvane-desktops.so";
inline constexpr char kModuleEntry[] = "solvane_desktops_call";

using ModuleCall = decltype(&solvane_desktops_call);

// What the entry gives.
enum ModuleResult : int {
  kModuleReplied = 0,       // the reply is written
  kModuleOtherVersion = 1,  // the request is of another protocol version: nothing was done
  kModuleInvalid = 2,       // the request does not decode: nothing was done
  kModuleNoRoom = 3,        // the reply does not fit capacity
  kModuleFailed = 4,        // the ways failed (out of memory)
};

// The module file beside the running executable, opened and checked before anything of it is
// loaded (a module is code run as the user): in a folder owned by root or by the user running
// the program, which neither its group nor others may write; not a symbolic link; a regular
// file owned by root or the user, which neither its group nor others may write; carrying the
// note of this program's module for this protocol version (module_note.h), read from the
// descriptor, so that no constructor of a foreign library runs. The descriptor, to load the
// very file checked; not ok, with why set, when it is missing or refused.
platform::posix::UniqueFd OpenModule(std::string* why);

// The entry of the module behind fd (as OpenModule gives it), loaded; nullptr with why set
// when it does not load or has no such entry. Never unloaded: the child process that loads it
// ends soon after.
ModuleCall LoadModule(int fd, std::string* why);

// The bytes of the module's reply to request; "" when it refused the request or its reply did
// not fit (the program reads no answer in that); nullopt with why set when the module is of
// another protocol version.
std::optional<std::string> CallModule(ModuleCall call, std::span<const std::uint8_t> request,
                                      std::string* why);

}  // namespace desktops
