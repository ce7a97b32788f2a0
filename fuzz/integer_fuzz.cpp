// The conversion of the "Apply" text, against a reference written from the rules alone, and
// what a run makes of it: true exactly for a non-zero number, written back as "1" or "0".
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formats/ascii.h"
#include "fuzz/fuzz_support.h"
#include "settings/settings.h"

namespace {

bool Decimal(char c) { return c >= '0' && c <= '9'; }
bool Hex(char c) { return Decimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The digits compared as texts against the largest allowed, so that no arithmetic can
// overflow on the way: leading zeros go, then a shorter text is smaller and texts of equal
// length compare as numbers do.
bool AtMost(std::string_view digits, std::string_view largest) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() != largest.size()) return digits.size() < largest.size();
  return digits <= largest;
}

std::optional<std::int32_t> Reference(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);

  std::string_view digits;
  bool hex = false;
  for (std::string_view prefix : {"$", "0x", "0X", "x", "X"}) {
    if (text.starts_with(prefix)) {
      hex = true;
      digits = text.substr(prefix.size());
      break;
    }
  }
  if (hex) {
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
      if (!Hex(c)) return std::nullopt;
    }
    const std::string lower = formats::AsciiLower(digits);
    if (!AtMost(lower, "ffffffff")) return std::nullopt;
    std::uint32_t bits = 0;
    for (char c : lower)
      bits = bits * 16 + static_cast<std::uint32_t>(Decimal(c) ? c - '0' : c - 'a' + 10);
    return static_cast<std::int32_t>(bits);
  }

  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!Decimal(c)) return std::nullopt;
  }
  if (!AtMost(text, negative ? "2147483648" : "2147483647")) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) value = value * 10 + (c - '0');  // at most 2147483648 by now
  return static_cast<std::int32_t>(negative ? -value : value);
}

// A settings file in memory that holds only the fuzzed "Apply" text.
class OneValue : public platform::ProfileFiles {
 public:
  explicit OneValue(std::string apply) : apply_(std::move(apply)) {}
  std::string Read(std::string_view, std::string_view key, std::string_view fallback,
                   const std::string&) override {
    return key == "Apply" ? apply_ : std::string(fallback);
  }
  base::Status Write(std::string_view, std::string_view key, std::string_view value,
                     const std::string&) override {
    written[std::string(key)] = std::string(value);
    return {};
  }
  void Flush(const std::string&) override {}
  base::Status Lock(const std::string&, std::unique_ptr<platform::Held>* held) override {
    *held = std::make_unique<platform::Held>();
    return {};
  }
  std::map<std::string, std::string> written;

 private:
  std::string apply_;
};

class InstalledAt : public platform::ProgramLocation {
 public:
  std::string ExecutablePath() override { return "/opt/solvane/solvane"; }
  std::string Folder() override { return "/opt/solvane/"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = Reference(text);
  FUZZ_CHECK(settings::ParseInteger(text) == expected);

  // The platform hands over at most a C text's worth, as the settings file gives it.
  const std::string apply = text.substr(0, std::min(text.find('\0'), std::size_t{2047}));
  InstalledAt folder;
  OneValue profile(apply);
  const settings::Settings s = settings::LoadSettings(folder, profile);
  const bool on = Reference(apply).value_or(0) != 0;
  FUZZ_CHECK(s.apply == on);
  FUZZ_CHECK(profile.written["Apply"] == (on ? "1" : "0"));
  return 0;
}
