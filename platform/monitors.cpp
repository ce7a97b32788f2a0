#include <algorithm>
#include <vector>

#include "platform/platform.h"

namespace platform {

void SortMonitors(std::vector<Monitor>& monitors) {
  std::stable_sort(monitors.begin(), monitors.end(), [](const Monitor& a, const Monitor& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
  });
}

}  // namespace platform
