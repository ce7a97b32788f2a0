#include "settings/settings.h"

#include "platform/errors.h"

namespace settings {

namespace {

// The INI-file object: it only records the path until a value is read or written.
class TIniFile {
 public:
  TIniFile(platform::ProfileFiles& profiles, std::string path)
      : profiles_(profiles), path_(std::move(path)) {}

  std::string ReadString(std::string_view key, std::string_view fallback) {
    return profiles_.Read(kSection, key, fallback, path_);
  }
  bool ReadBool(std::string_view key, bool fallback) {
    std::optional<std::int32_t> n = ParseInteger(ReadString(key, ""));
    return n.value_or(fallback ? 1 : 0) != 0;
  }
  void WriteString(std::string_view key, std::string_view value) {
    if (!profiles_.Write(kSection, key, value, path_)) {
      throw platform::Exception(platform::FormatMessage(platform::messages::kCannotWrite, path_));
    }
  }
  void WriteBool(std::string_view key, bool value) { WriteString(key, value ? "1" : "0"); }
  void UpdateFile() { profiles_.Flush(path_); }  // its result does not matter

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

Settings LoadSettings(platform::ExecutablePath& executable, platform::ProfileFiles& profiles) {
  const std::string folder = executable.Folder();
  TIniFile ini(profiles, folder + std::string(kFileName));
  Settings s;
  s.SaveFile = ini.ReadString("SaveFile", folder + "Solvane Wallpaper.bmp");
  s.ImgDir = ini.ReadString("ImgDir", folder + "images");
  s.TileWall = ini.ReadString("TileWall", "0");
  s.Apply = ini.ReadBool("Apply", false);
  ini.WriteString("SaveFile", s.SaveFile);
  ini.WriteString("ImgDir", s.ImgDir);
  ini.WriteString("TileWall", s.TileWall);
  ini.WriteBool("Apply", s.Apply);
  ini.UpdateFile();
  return s;
}

}  // namespace settings
