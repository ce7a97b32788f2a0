#include "app/plan.h"

#include <string_view>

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
    plan.kind = Plan::Kind::kEach;
    plan.bitmaps = plan.written = MonitorBitmaps(s.save_file, count);
  } else if (layout.mode == Mode::kComposed &&
             wallpaper::ComposableSize(layout.width, layout.height)) {
    plan.kind = Plan::Kind::kComposed;
    plan.placement = layout::Placement::kSpan;
  } else {
    return plan;  // a layout too large to compose gets the one picture
  }
  plan.draws = count;
  plan.layout = layout;
  return plan;
}

std::vector<std::string> KeepOthersFiles(
    Plan& plan, const std::function<bool(const std::string&)>& may_replace) {
  std::vector<std::string> kept;
  if (plan.kind != Plan::Kind::kEach) return kept;
  plan.written = {plan.bitmaps[0]};
  for (std::size_t i = 1; i < plan.bitmaps.size(); ++i) {
    if (may_replace(plan.bitmaps[i])) {
      plan.written.push_back(plan.bitmaps[i]);
    } else {
      kept.push_back(plan.bitmaps[i]);
      plan.bitmaps[i] = plan.bitmaps[0];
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
