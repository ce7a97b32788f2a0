// Stand-ins for libsolvane-desktops.so that the program must not trust, each built with
// BROKEN_MODULE set to its number: 1, a module of another protocol version; 2, one whose reply
// is no reply ("1", what the build before the protocol answered); 3, a module of that build,
// without the entry or the note; 4, someone else's library, whose constructor leaves a file at
// $SOLVANE_TEST_CONSTRUCTOR_RAN when it runs (a program that loaded it has run its code).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

#include "desktops/host/codec.h"
#include "desktops/host/module.h"
#include "desktops/host/module_note.h"

#if BROKEN_MODULE == 1
SOLVANE_MODULE_NOTE const desktops::ModuleNote kNote =
    desktops::MakeModuleNote(desktops::kProtocolVersion + 1, "9.9.9");
#elif BROKEN_MODULE == 2
SOLVANE_MODULE_NOTE const desktops::ModuleNote kNote =
    desktops::MakeModuleNote(desktops::kProtocolVersion, "0.0.1");
#endif

#if BROKEN_MODULE == 3
extern "C" __attribute__((visibility("default"))) const void* solvane_desktops_module() {
  return nullptr;
}
#elif BROKEN_MODULE == 4
__attribute__((constructor)) static void LeaveAMark() {
  if (const char* path = std::getenv("SOLVANE_TEST_CONSTRUCTOR_RAN")) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
}
extern "C" __attribute__((visibility("default"))) int foreign_library_function() { return 4; }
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
