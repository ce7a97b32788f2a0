// The entry of libsolvane-desktops.so (module.h): the only symbol it exports. The request is
// read here, the ways run here, and the reply is written here: the program gets bytes alone.
#include "desktops/host/module.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "desktops/host/codec.h"
#include "desktops/host/module_note.h"
#include "desktops/linux/backends.h"
#include "desktops/linux/desktops.h"

namespace desktops {

namespace {

// Whether way did what request asks; the layout it tells of in reply for kMonitors, the screen
// for kScreen.
bool Do(Way& way, const Request& request, Reply& reply) {
  switch (request.operation) {
    case Operation::kRecord:
      return way.Record(request.paths[0], request.placement);
    case Operation::kShow:
      return way.Show(request.paths[0], request.placement);
    case Operation::kMonitors:
      if (std::optional<MonitorLayout> layout = way.Monitors()) {
        reply.layout = std::move(*layout);
        return true;
      }
      return false;
    case Operation::kRecordEach:
      return way.RecordEach(request.layout, request.paths, request.placement);
    case Operation::kShowEach:
      return way.ShowEach(request.layout, request.paths, request.placement);
    case Operation::kLockScreen:
      return way.RecordLockScreen(request.paths[0], &reply.greeter_cannot_read);
    case Operation::kScreen:
      if (std::optional<Rect> screen = way.Screen()) {
        reply.screen = *screen;
        return true;
      }
      return false;
  }
  return false;
}

// The request done by the first of the session's ways that answers.
std::vector<std::uint8_t> Answer(const Request& request) {
  Reply reply{request.operation, false, {}};
  // The session's environment is the program's: the child inherits it.
  std::vector<const Backend*> backends = Detect(std::getenv);
  // The lock screen is the desktop's the session names first; the ways after it stand in for
  // its wallpaper alone.
  if (request.operation == Operation::kLockScreen && backends.size() > 1) backends.resize(1);
  for (const Backend* backend : backends) {
    if (std::unique_ptr<Way> way = backend->make(); way && Do(*way, request, reply)) {
      reply.answered = true;
      break;
    }
  }
  if (std::optional<std::vector<std::uint8_t>> bytes = EncodeReply(reply)) return *bytes;
  // Monitors past the bounds (more than kMaxMonitors, a name too long, a place too far): one
  // picture for all, as the run gives a layout of more monitors than it takes; a screen past
  // them: none that can be told.
  reply.layout = MonitorLayout();
  if (reply.operation == Operation::kScreen) reply.answered = false;
  reply.screen = Rect();
  return EncodeReply(reply).value_or(std::vector<std::uint8_t>());
}

}  // namespace

// The mark the program reads before it loads the module (module_note.h).
SOLVANE_MODULE_NOTE const ModuleNote kModuleNote = MakeModuleNote(kProtocolVersion, SOLVANE_RELEASE);

}  // namespace desktops

extern "C" __attribute__((visibility("default"))) int solvane_desktops_call(
    const unsigned char* request, std::size_t size, unsigned char* reply, std::size_t capacity,
    std::size_t* reply_size) {
  const std::span<const std::uint8_t> bytes(request, size);
  if (const std::optional<std::uint16_t> version = desktops::RequestVersion(bytes);
      version && *version != desktops::kProtocolVersion) {
    return desktops::kModuleOtherVersion;
  }
  // Nothing thrown leaves a C function.
  try {
    const std::optional<desktops::Request> decoded = desktops::DecodeRequest(bytes);
    if (!decoded) return desktops::kModuleInvalid;
    const std::vector<std::uint8_t> answer = desktops::Answer(*decoded);
    if (answer.empty() || answer.size() > capacity) return desktops::kModuleNoRoom;
    std::memcpy(reply, answer.data(), answer.size());
    *reply_size = answer.size();
    return desktops::kModuleReplied;
  } catch (...) {
    return desktops::kModuleFailed;
  }
}
