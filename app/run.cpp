#include "app/run.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

#include "app/plan.h"
#include "base/failure.h"
#include "desktops/record.h"
#include "formats/ascii.h"
#include "imagepick/imagepick.h"
#include "settings/settings.h"
#include "wallpaper/wallpaper.h"

namespace app {

namespace {

// The type of the exception being handled, as the source names it ("std::out_of_range").
std::string CurrentExceptionType() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "unknown exception";
  int status = 0;
  char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string shown = status == 0 && name != nullptr ? name : type->name();
  std::free(name);
  return shown;
}

}  // namespace

void RunOnce(platform::Platform& platform, desktops::Desktop& desktop, int display_bits) {
  const settings::Settings s = settings::LoadSettings(platform.program, platform.profiles);
  if (s.unknown_style) {
    platform.error_report.Notice(settings::UnknownStyleWarning(*s.unknown_style));
  }
  imagepick::Choice choice;
  choice.patterns = imagepick::PatternsFor(s.extensions, platform.error_report);
  choice.subfolders = s.subfolders;
  if (s.no_repeat) {
    choice.shown_file = platform.program.Folder() + std::string(settings::kShownFileName);
    choice.settings_file = s.file;
  }
  const Plan plan = MakePlan(s, s.per_monitor ? desktop.Monitors() : layout::MonitorLayout());
  const std::vector<std::string> images =
      imagepick::ChooseImages(s.image_dir, choice, platform, plan.draws);
  if (images.empty()) return;
  if (plan.kind == Plan::Kind::kComposed) {
    wallpaper::WriteComposedBitmap(platform.files, platform.text, display_bits, plan.layout, images,
                                   plan.bitmaps[0], s.placement, s.upright);
  } else {
    for (std::size_t i = 0; i < plan.bitmaps.size(); ++i) {
      wallpaper::WriteWallpaperBitmap(platform.files, platform.text, display_bits, images[i],
                                      plan.bitmaps[i], s.upright);
    }
  }
  // The desktop values name SaveFile; the running desktop is told where each bitmap goes.
  if (plan.kind == Plan::Kind::kEach) {
    desktops::RecordEach(platform.desktop, desktop, s.tile_wall, plan.layout, plan.bitmaps,
                         plan.placement, s.style);
    if (s.apply) desktop.ShowEach(plan.layout, plan.bitmaps, plan.placement);
  } else {
    desktops::RecordWallpaper(platform.desktop, desktop, s.tile_wall, s.save_file, plan.placement,
                              s.style);
    if (s.apply) desktop.ShowWallpaper(s.save_file, plan.placement);
  }
}

std::string RuntimeErrorText(int error, std::uint32_t code_offset) {
  std::string text = "Runtime error     at 00000000";
  const std::string number = std::to_string(error);
  text.replace(14, number.size(), number);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(code_offset));
  text.replace(text.size() - 8, 8, hex);
  return text;
}

int ProgramMain(platform::Platform& platform, desktops::Desktop& desktop) {
  const void* failed_at = nullptr;
  std::string cause;
  try {
    const int display_bits = platform.display.BitsPerPixel();
    RunOnce(platform, desktop, display_bits);
    return 0;
  } catch (const base::Failure& failure) {
    failed_at = failure.address();
    cause = failure.Cause();
  } catch (const std::bad_alloc& e) {
    // Exceptions of the language's library carry no throw site of ours: name the run itself.
    failed_at = reinterpret_cast<const void*>(&RunOnce);
    cause = std::string(base::messages::kOutOfResources) + ": " + e.what();
  } catch (const std::exception& e) {
    // A fault of the program itself, not a full memory: its type and its own words.
    failed_at = reinterpret_cast<const void*>(&RunOnce);
    cause = CurrentExceptionType() + ": " + e.what();
  } catch (...) {
    failed_at = reinterpret_cast<const void*>(&RunOnce);
    cause = CurrentExceptionType();
  }
  platform.error_report.Show("Error", RuntimeErrorText(217, platform::ImageOffset(failed_at)),
                             cause);
  platform.process.Exit(217);
  return 217;  // for a process that would not end there
}

}  // namespace app
