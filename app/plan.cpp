#include "app/plan.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "formats/ascii.h"
#include "wallpaper/compose.h"

namespace app {

Plan MakePlan(const settings::Settings& s, const layout::MonitorLayout& layout) {
  Plan plan;
  plan.bitmaps = plan.written = {s.save_file};
  plan.placement = s.placement;
  const std::size_t count = layout.monitors.size();
  if (!s.per_monitor || count < 2 || count > layout::kMaxMonitors) return plan;
  using Mode = layout::MonitorLayout::Mode;
  if (layout.mode == Mode::kEach) {
    // A monitor that mirrors another shows that one's bitmap: one picture for both.
    const std::vector<std::string> own = MonitorBitmaps(s.save_file, count);
    const std::vector<std::size_t> first = layout::Mirrored(layout.monitors);
    std::vector<std::string> bitmaps, written;
    for (std::size_t i = 0; i < count; ++i) {
      bitmaps.push_back(own[first[i]]);
      if (first[i] == i) written.push_back(own[i]);
    }
    if (written.size() < 2) return plan;  // every monitor shows the same: the one picture
    plan.kind = Plan::Kind::kEach;
    plan.bitmaps = std::move(bitmaps);
    plan.written = std::move(written);
    plan.layout = layout;
  } else if (layout.mode == Mode::kComposed) {
    // Only the monitors whose parts are seen take a picture; a layout too large to compose, or
    // whose monitors together are, gets the one picture.
    std::vector<layout::Monitor> seen = layout::SeenMonitors(layout.monitors);
    if (seen.size() < 2 || !wallpaper::ComposableSize(layout.width, layout.height) ||
        !wallpaper::ComposableMonitors(seen)) {
      return plan;
    }
    plan.kind = Plan::Kind::kComposed;
    plan.placement = layout::Placement::kSpan;
    plan.layout = layout;
    plan.layout.monitors = std::move(seen);
  } else {
    return plan;
  }
  plan.draws = plan.kind == Plan::Kind::kEach ? plan.written.size() : plan.layout.monitors.size();
  return plan;
}

std::vector<std::string> KeepOthersFiles(
    Plan& plan, const std::function<bool(const std::string&)>& may_replace) {
  std::vector<std::string> kept;
  if (plan.kind != Plan::Kind::kEach) return kept;
  const auto among = [](const std::vector<std::string>& list, const std::string& path) {
    return std::find(list.begin(), list.end(), path) != list.end();
  };
  plan.written = {plan.bitmaps[0]};
  for (std::size_t i = 1; i < plan.bitmaps.size(); ++i) {
    std::string& bitmap = plan.bitmaps[i];
    // A mirror shows what the monitor it mirrors shows.
    if (among(kept, bitmap)) {
      bitmap = plan.bitmaps[0];
    } else if (among(plan.written, bitmap)) {
      continue;
    } else if (may_replace(bitmap)) {
      plan.written.push_back(bitmap);
    } else {
      kept.push_back(bitmap);
      bitmap = plan.bitmaps[0];
    }
  }
  plan.draws = plan.written.size();
  return kept;
}

std::vector<layout::Rect> DrawnMonitors(const Plan& plan) {
  const std::vector<layout::Monitor>& all = plan.layout.monitors;
  std::vector<layout::Rect> monitors;
  if (plan.kind == Plan::Kind::kComposed) {
    for (const layout::Monitor& m : all) monitors.push_back(m.rect);
  } else if (plan.kind == Plan::Kind::kEach) {
    for (std::size_t i = 0; i < plan.written.size(); ++i) {
      // SaveFile is the first monitor's; every other bitmap written is one monitor's own.
      std::size_t j = 0;
      if (i > 0) {
        j = 1;
        while (j < plan.bitmaps.size() && plan.bitmaps[j] != plan.written[i]) ++j;
      }
      monitors.push_back(j < all.size() ? all[j].rect : layout::Rect());
    }
  }
  return monitors;
}

std::vector<std::string> MonitorBitmaps(const std::string& save_file, std::size_t count) {
  constexpr std::string_view kBmp = ".bmp";
  std::string_view stem = save_file;
  if (stem.size() >= kBmp.size() &&
      formats::AsciiEqualsIgnoringCase(stem.substr(stem.size() - kBmp.size()), kBmp)) {
    stem.remove_suffix(kBmp.size());
  }
  std::vector<std::string> paths;
  if (count > 0) paths.push_back(save_file);
  for (std::size_t i = 2; i <= count; ++i) {
    paths.push_back(std::string(stem) + " " + std::to_string(i) + std::string(kBmp));
  }
  return paths;
}

}  // namespace app
