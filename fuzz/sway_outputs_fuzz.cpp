// sway's GET_OUTPUTS reply as the sway way reads it: any bytes give a list of outputs or none,
// never a crash, and every output given lies within the bounds the layout allows.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "desktops/linux/sway_outputs.h"
#include "fuzz/fuzz_support.h"
#include "layout/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const std::optional<std::vector<layout::Monitor>> outputs = desktops::ParseSwayOutputs(reply);
  if (!outputs) return 0;
  for (const layout::Monitor& m : *outputs) {
    const layout::Rect& r = m.rect;
    FUZZ_CHECK(r.width > 0 && r.height > 0);
    constexpr int kFar = layout::kMaxCoordinate;
    FUZZ_CHECK(r.width <= kFar && r.height <= kFar);
    FUZZ_CHECK(r.x >= -kFar && r.x <= kFar && r.y >= -kFar && r.y <= kFar);
    FUZZ_CHECK(m.name.size() <= size);
  }
  return 0;
}
