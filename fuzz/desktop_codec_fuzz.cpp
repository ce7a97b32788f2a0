// The messages between the program and the desktop module as each side reads them: any bytes
// give a request, a reply or nothing, never a crash or a read past them; what is read lies
// within the bounds, and written again it is the very bytes it was read from.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktops/host/codec.h"
#include "fuzz/fuzz_support.h"

namespace {

void CheckLayout(const layout::MonitorLayout& l) {
  constexpr int kMax = layout::kMaxCoordinate;
  FUZZ_CHECK(l.monitors.size() <= layout::kMaxMonitors);
  FUZZ_CHECK(l.width >= -kMax && l.width <= kMax && l.height >= -kMax && l.height <= kMax);
  for (const layout::Monitor& m : l.monitors) {
    for (int v : {m.rect.x, m.rect.y, m.rect.width, m.rect.height})
      FUZZ_CHECK(v >= -kMax && v <= kMax);
    FUZZ_CHECK(m.name.size() <= desktops::kMaxName);
    FUZZ_CHECK(m.name.find('\0') == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::vector<std::uint8_t> same(data, data + size);
  if (const std::optional<desktops::Request> r = desktops::DecodeRequest(bytes)) {
    FUZZ_CHECK(size <= desktops::kMaxMessage);
    FUZZ_CHECK(r->paths.size() <= layout::kMaxMonitors);
    for (const std::string& path : r->paths) {
      FUZZ_CHECK(path.size() <= desktops::kMaxPath);
      FUZZ_CHECK(path.find('\0') == std::string::npos);
    }
    CheckLayout(r->layout);
    FUZZ_CHECK(desktops::RequestVersion(bytes) == desktops::kProtocolVersion);
    FUZZ_CHECK(desktops::EncodeRequest(*r) == same);
  }
  if (const std::optional<desktops::Reply> r = desktops::DecodeReply(bytes)) {
    FUZZ_CHECK(size <= desktops::kMaxMessage);
    CheckLayout(r->layout);
    FUZZ_CHECK(!r->greeter_cannot_read || r->operation == desktops::Operation::kLockScreen);
    constexpr int kMax = layout::kMaxCoordinate;
    for (int v : {r->screen.x, r->screen.y, r->screen.width, r->screen.height}) {
      FUZZ_CHECK(v >= -kMax && v <= kMax);
    }
    FUZZ_CHECK(desktops::EncodeReply(*r) == same);
  }
  return 0;
}
