#include "app/run.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

#include "base/failure.h"
#include "desktops/record.h"
#include "formats/ascii.h"
#include "imagepick/imagepick.h"
#include "settings/settings.h"
#include "wallpaper/compose.h"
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

// A picture file for each monitor: the bitmaps beside SaveFile, the desktop values naming the
// first, then the desktop told which goes where.
void RunEach(platform::Platform& platform, desktops::Desktop& desktop, int display_bits,
             const settings::Settings& s, const imagepick::Choice& choice,
             const layout::MonitorLayout& layout) {
  const std::size_t count = layout.monitors.size();
  const std::vector<std::string> images =
      imagepick::ChooseImages(s.image_dir, choice, platform, count);
  if (images.empty()) return;
  const std::vector<std::string> paths = MonitorBitmaps(s.save_file, count);
  for (std::size_t i = 0; i < count; ++i) {
    wallpaper::WriteWallpaperBitmap(platform.files, platform.text, display_bits, images[i],
                                    paths[i], s.upright);
  }
  desktops::RecordEach(platform.desktop, desktop, s.tile_wall, layout, paths, s.placement, s.style);
  if (s.apply) desktop.ShowEach(layout, paths, s.placement);
}

// One bitmap of the whole layout, each monitor's picture inside its rectangle, shown spanned.
void RunComposed(platform::Platform& platform, desktops::Desktop& desktop, int display_bits,
                 const settings::Settings& s, const imagepick::Choice& choice,
                 const layout::MonitorLayout& layout) {
  const std::vector<std::string> images =
      imagepick::ChooseImages(s.image_dir, choice, platform, layout.monitors.size());
  if (images.empty()) return;
  wallpaper::WriteComposedBitmap(platform.files, platform.text, display_bits, layout, images,
                                 s.save_file, s.placement, s.upright);
  desktops::RecordWallpaper(platform.desktop, desktop, s.tile_wall, s.save_file,
                            layout::Placement::kSpan, s.style);
  if (s.apply) desktop.ShowWallpaper(s.save_file, layout::Placement::kSpan);
}

}  // namespace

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
  if (s.per_monitor) {
    const layout::MonitorLayout layout = desktop.Monitors();
    const std::size_t count = layout.monitors.size();
    using Mode = layout::MonitorLayout::Mode;
    if (count >= 2 && count <= layout::kMaxMonitors) {
      if (layout.mode == Mode::kEach) {
        RunEach(platform, desktop, display_bits, s, choice, layout);
        return;
      }
      // A layout too large to compose gets the one picture.
      if (layout.mode == Mode::kComposed &&
          wallpaper::ComposableSize(layout.width, layout.height)) {
        RunComposed(platform, desktop, display_bits, s, choice, layout);
        return;
      }
    }
  }
  const std::string image = imagepick::ChooseImage(s.image_dir, choice, platform);
  if (image.empty()) return;
  wallpaper::WriteWallpaperBitmap(platform.files, platform.text, display_bits, image, s.save_file,
                                  s.upright);
  desktops::RecordWallpaper(platform.desktop, desktop, s.tile_wall, s.save_file, s.placement,
                            s.style);
  if (s.apply) desktop.ShowWallpaper(s.save_file, s.placement);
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
