// Stand-ins for libsolvane-desktops.so that the program must not trust, each built with
// BROKEN_MODULE set to its number: 1, a module of another protocol version; 2, one whose reply
// is no reply ("1", what the build before the protocol answered); 3, a module of that build,
// without the entry.
#include <cstddef>

#include "desktops/host/module.h"

#if BROKEN_MODULE == 3
extern "C" __attribute__((visibility("default"))) const void* solvane_desktops_module() {
  return nullptr;
}
#else
extern "C" __attribute__((visibility("default"))) int solvane_desktops_call(
    const unsigned char* /*request*/, std::size_t /*size*/, unsigned char* reply,
    std::size_t capacity, std::size_t* reply_size) {
  if (BROKEN_MODULE == 1) return desktops::kModuleOtherVersion;
  if (capacity < 1) return desktops::kModuleNoRoom;
  reply[0] = '1';
  *reply_size = 1;
  return desktops::kModuleReplied;
}
#endif
