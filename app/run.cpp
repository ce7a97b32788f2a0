#include "app/run.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <typeinfo>

#include "app/bitmap_record.h"
#include "app/match.h"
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
  // A null output buffer makes __cxa_demangle allocate the name with malloc, so it goes back
  // through std::free, which also accepts the null of a failed call; in that case the mangled name
  // is used.
  char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string shown = status == 0 && name != nullptr ? name : type->name();
  std::free(name);
  return shown;
}

// The turn of the runs that read and replace the files kept beside the settings file: the round
// of NoRepeat and the record of the bitmaps. Held from their reading until both are written.
std::unique_ptr<platform::Held> TakeTurn(platform::Platform& platform, const settings::Settings& s,
                                         const std::string& kept_file) {
  std::unique_ptr<platform::Held> turn;
  const base::Status locked = platform.profiles.Lock(s.file, &turn);
  // Another user's lock file leaves only the bitmaps' record unguarded, whose worst is a bitmap
  // kept as not the program's; the round would lose the names of runs at the same time.
  if (!locked.ok() && (s.no_repeat || locked.code() != base::Status::Code::kPermission)) {
    throw base::FileCreateError(kept_file, locked.reason());
  }
  return turn;
}

// Writes the bitmap of one picture (or of all, composed); a shortage of memory names the
// picture it met, as its message names no file.
template <typename Write>
void NamingPicture(const std::string& picture, Write&& write) {
  try {
    write();
  } catch (base::Failure& failure) {
    if (failure.kind() == base::FailureKind::kOutOfResources) failure.Concerning(picture);
    throw;
  } catch (const std::bad_alloc& e) {
    base::Failure failure = base::OutOfResources(e.what());
    failure.Concerning(picture);
    throw failure;
  }
}

}  // namespace

void RunOnce(platform::Platform& platform, desktops::Desktop& desktop, int display_bits) {
  const settings::Settings s = settings::LoadSettings(platform.program, platform.profiles);
  if (s.unknown_style) {
    platform.error_report.Notice(settings::UnknownStyleWarning(*s.unknown_style));
  }
  if (s.refused_min_size) {
    platform.error_report.Notice(settings::RefusedMinSizeWarning(*s.refused_min_size));
  }
  const std::vector<std::string> patterns =
      imagepick::PatternsFor(s.extensions, platform.error_report);
  Plan plan = MakePlan(s, s.per_monitor ? desktop.Monitors() : layout::MonitorLayout());
  // The listing needs no turn: what other runs do changes nothing in it.
  const std::vector<std::string> names =
      imagepick::ListCandidates(s.image_dir, patterns, s.subfolders, platform.images);
  if (names.empty()) return;
  // One picture for all is measured against the whole screen, asked for before the turn: the
  // desktop may take its time.
  const MatchRules rules = MatchRulesOf(s);
  const std::optional<layout::Rect> screen =
      rules.any() && plan.kind == Plan::Kind::kOne ? desktop.Screen() : std::nullopt;
  {
    const std::string folder = platform.program.Folder();
    const std::string shown_file = folder + std::string(settings::kShownFileName);
    const std::string record_file = folder + std::string(kBitmapRecordName);
    const bool each = plan.kind == Plan::Kind::kEach;
    const std::unique_ptr<platform::Held> turn =
        s.no_repeat || each ? TakeTurn(platform, s, s.no_repeat ? shown_file : record_file)
                            : nullptr;
    BitmapRecord record;
    if (each) {
      // Only files that runs of the program wrote are replaced: a monitor whose bitmap would
      // replace another file shows SaveFile.
      record = BitmapRecord::Read(platform.files, record_file);
      const std::vector<std::string> kept = KeepOthersFiles(plan, [&](const std::string& bitmap) {
        return record.MayReplace(platform.files, bitmap);
      });
      for (const std::string& bitmap : kept) {
        platform.error_report.Notice("PerMonitor: " + bitmap +
                                     " is no bitmap of this program's and stays as it is; its "
                                     "monitor shows " +
                                     s.save_file +
                                     " (remove the file to let "
                                     "the program write it)");
      }
    }
    imagepick::Random random = imagepick::Random::FromTimeOfDay(platform.clock.Now());
    imagepick::Round round(names);
    if (s.no_repeat) {
      round = imagepick::ReadShown(platform.files, shown_file, names, platform.error_report);
    }
    std::vector<std::string> images = imagepick::DrawNames(
        names, s.no_repeat ? &round : nullptr, random, plan.draws,
        SuitsFor(rules, plan, screen, platform.files, platform.text, s.image_dir));
    for (std::string& name : images) name = s.image_dir + platform::kPathSeparator + name;
    if (plan.kind == Plan::Kind::kComposed) {
      NamingPicture(plan.bitmaps[0], [&] {
        wallpaper::WriteComposedBitmap(platform.files, platform.text, display_bits, plan.layout,
                                       images, plan.bitmaps[0], s.placement, s.upright);
      });
    } else {
      try {
        for (std::size_t i = 0; i < plan.written.size(); ++i) {
          NamingPicture(images[i], [&] {
            wallpaper::WriteWallpaperBitmap(platform.files, platform.text, display_bits, images[i],
                                            plan.written[i], s.upright);
          });
          if (each && i > 0) record.Record(platform.files, plan.written[i]);
        }
      } catch (...) {
        // The bitmaps written before the failure are the program's all the same.
        if (each) record.Write(platform.files, record_file, platform.error_report);
        throw;
      }
      if (each) record.Write(platform.files, record_file, platform.error_report);
    }
    // Only now are the pictures shown: a run that failed before uses up nothing of the round.
    if (s.no_repeat)
      imagepick::WriteShown(platform.files, shown_file, round, platform.error_report);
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
  // After the wallpaper, so that a lock screen slow to answer holds up no picture; SaveFile,
  // the first monitor's bitmap or the composed one.
  if (s.lock_screen &&
      desktop.RecordLockScreen(s.save_file) == desktops::LockScreenResult::kGreeterCannotRead) {
    platform.error_report.Notice(GreeterCannotReadNotice(s.save_file));
  }
}

std::string GreeterCannotReadNotice(const std::string& path) {
  return "LockScreen: the login screen cannot read " + path +
         " (the file or a folder above it is closed to other users); it keeps its picture";
}

std::string RuntimeErrorText(int error, std::uint32_t code_offset) {
  std::string text = "Runtime error     at 00000000";
  const std::string number = std::to_string(error);
  // The number overwrites blanks from index 14 on: 217 fills 14 to 16 and leaves one blank before
  // "at".
  text.replace(14, number.size(), number);
  // Eight digits and the terminating null.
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
