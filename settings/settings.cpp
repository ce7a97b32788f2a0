#include "settings/settings.h"

#include "formats/ascii.h"
#include "base/failure.h"

namespace settings {

namespace {

constexpr std::string_view kBlanks = " \t";

// One settings file: every value is read and written through the profile functions, by the
// file's full path.
class SettingsFile {
 public:
  SettingsFile(platform::ProfileFiles& profiles, std::string path)
      : profiles_(profiles), path_(std::move(path)) {}

  std::string ReadText(std::string_view key, std::string_view fallback) {
    return profiles_.Read(kSection, key, fallback, path_);
  }
  bool ReadFlag(std::string_view key, bool fallback) {
    std::optional<std::int32_t> n = ParseInteger(ReadText(key, ""));
    return n.value_or(fallback ? 1 : 0) != 0;
  }
  // The values in order; a refusal raises the failure of the file, whichever value it met.
  void WriteTexts(std::span<const platform::ProfileFiles::Entry> entries) {
    base::Status written = profiles_.WriteAll(kSection, entries, path_);
    if (!written.ok()) {
      throw base::Failure(base::FailureKind::kGeneral,
                              base::Substitute(kCannotWrite, path_), written.reason());
    }
  }
  static std::string_view FlagText(bool value) { return value ? "1" : "0"; }
  void Flush() { profiles_.Flush(path_); }

 private:
  platform::ProfileFiles& profiles_;
  std::string path_;
};

std::optional<std::int32_t> ParseHex(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(d);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::optional<std::int32_t> ParseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<std::int32_t> ParseInteger(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  if (text.front() == '$' || text.front() == 'x' || text.front() == 'X') {
    return ParseHex(text.substr(1));
  }
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return ParseHex(text.substr(2));
  }
  return ParseDecimal(text);
}

std::optional<layout::Placement> ParseStyle(std::string_view text) {
  using layout::Placement;
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
  static constexpr struct {
    std::string_view word;
    Placement placement;
  } kWords[] = {
      {"center", Placement::kCentre},   {"centre", Placement::kCentre}, {"tile", Placement::kTile},
      {"stretch", Placement::kStretch}, {"fit", Placement::kFit},       {"fill", Placement::kFill},
      {"span", Placement::kSpan},
  };
  for (const auto& w : kWords) {
    if (formats::AsciiEqualsIgnoringCase(text, w.word)) return w.placement;
  }
  return std::nullopt;
}

std::string UnknownStyleWarning(std::string_view text) {
  return "Style: \"" + std::string(text) + "\" is not one of " + std::string(kStyleWords) +
         "; TileWall decides the layout";
}

std::string RefusedMinSizeWarning(std::string_view text) {
  return "MinSize: \"" + std::string(text) + "\" is not a percentage from " +
         std::to_string(kMinSizeLow) + " to " + std::to_string(kMinSizeHigh) + "; left out";
}

layout::Placement PlacementOfTileWall(std::string_view tile_wall) {
  return tile_wall == "1" ? layout::Placement::kTile : layout::Placement::kCentre;
}

Settings LoadSettings(platform::ProgramLocation& program, platform::ProfileFiles& profiles) {
  const std::string folder = program.Folder();
  if (folder.empty()) {
    throw base::Failure(base::FailureKind::kGeneral, std::string(kNoProgramFolder),
                        "the system does not tell where the running program is");
  }
  Settings s;
  s.file = folder + std::string(kFileName);
  SettingsFile file(profiles, s.file);
  s.save_file = file.ReadText("SaveFile", folder + "Solvane Wallpaper.bmp");
  s.image_dir = file.ReadText("ImgDir", folder + "images");
  s.tile_wall = file.ReadText("TileWall", "0");
  s.apply = file.ReadFlag("Apply", false);
  // The opt-in keys: an absent key reads as the empty text, which asks for nothing.
  const std::string style = file.ReadText("Style", "");
  s.style = ParseStyle(style);
  if (!s.style && style.find_first_not_of(kBlanks) != std::string::npos) s.unknown_style = style;
  s.upright = file.ReadFlag("Upright", false);
  s.placement = s.style.value_or(PlacementOfTileWall(s.tile_wall));
  s.extensions = file.ReadText("Extensions", "");
  s.subfolders = file.ReadFlag("Subfolders", false);
  s.no_repeat = file.ReadFlag("NoRepeat", false);
  s.per_monitor = file.ReadFlag("PerMonitor", false);
  s.lock_screen = file.ReadFlag("LockScreen", false);
  s.match_shape = file.ReadFlag("MatchShape", false);
  const std::string min_size = file.ReadText("MinSize", "");
  if (min_size.find_first_not_of(kBlanks) != std::string::npos) {
    const std::optional<std::int32_t> percent = ParseInteger(min_size);
    if (percent && *percent >= kMinSizeLow && *percent <= kMinSizeHigh) {
      s.min_size = *percent;
    } else {
      s.refused_min_size = min_size;
    }
  }
  const platform::ProfileFiles::Entry entries[] = {
      {"SaveFile", s.save_file},
      {"ImgDir", s.image_dir},
      {"TileWall", s.tile_wall},
      {"Apply", SettingsFile::FlagText(s.apply)},
  };
  file.WriteTexts(entries);
  file.Flush();
  return s;
}

}  // namespace settings
