// The registry-store text: parsing any bytes, then the two writes of a run. The first two
// lines of the input are the texts written as "TileWallpaper" and "Wallpaper"; the rest is the
// store file.
//
// A file that parses gives back its bytes unchanged; when its lines in order (deletions too)
// leave no desktop key, writes fail and change nothing. Each write into the desktop key leaves
// a file that parses again, in which the value reads back byte for byte, every key is there
// or missing as before, every other value reads as before and every line outside the value's
// own is kept.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/ascii.h"
#include "formats/reg_text.h"
#include "fuzz/fuzz_support.h"

namespace {

namespace regtext = formats::regtext;

constexpr std::string_view kDesktop = "Control Panel\\Desktop";
constexpr std::uint32_t kText = regtext::kTypeText;

bool Same(std::string_view a, std::string_view b) { return formats::AsciiEqualsIgnoringCase(a, b); }

bool SameValue(const std::optional<regtext::Value>& a, const std::optional<regtext::Value>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return a->type == b->type && a->data == b->data;
}

std::string_view TrimLeft(std::string_view s) { return formats::TrimBlanksLeft(s); }

// A key path as the file reads it: one trailing separator does not count, so a name Scan gives
// ("Control Panel\Desktop\" of a "[...\Desktop\\]" line) may be the desktop key itself.
bool SameKey(std::string_view a, std::string_view b) {
  if (a.ends_with('\\')) a.remove_suffix(1);
  if (b.ends_with('\\')) b.remove_suffix(1);
  return Same(a, b);
}

// The key paths below HKEY_CURRENT_USER and the value names that the text's lines name, found
// by a plain scan of its lines (at most a few of each); deleted keys count too.
struct Names {
  std::vector<std::string> keys;
  std::vector<std::string> values;
};

Names Scan(std::string_view text) {
  Names names;
  names.keys.push_back(std::string(kDesktop));
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = TrimLeft(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.starts_with('[')) {
      std::string_view path = line.substr(1, line.find(']') - 1);
      if (path.starts_with('-')) path.remove_prefix(1);
      constexpr std::string_view kRoot = "HKEY_CURRENT_USER\\";
      if (path.size() > kRoot.size() && Same(path.substr(0, kRoot.size()), kRoot)) {
        path.remove_prefix(kRoot.size());
        if (path.ends_with('\\')) path.remove_suffix(1);
        if (names.keys.size() < 8) names.keys.emplace_back(path);
      }
    } else if (line.starts_with('"') && names.values.size() < 8) {
      std::string name;
      for (std::size_t i = 1; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
          ++i;
        }
        name.push_back(line[i]);
      }
      names.values.push_back(name);
    } else if (line.starts_with('@') && names.values.size() < 8) {
      names.values.emplace_back();
    }
  }
  return names;
}

std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Between the lines both texts start and end with, the old text holds at most the value's
// own lines (its line and the lines its hex data went on to).
void CheckLinesKept(std::string_view before, std::string_view after, std::string_view name) {
  const std::vector<std::string_view> a = LinesOf(before), b = LinesOf(after);
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  FUZZ_CHECK(b.size() - head - tail > 0 || before == after);
  for (std::size_t i = head; i < a.size() - tail; ++i) {
    std::string_view line = TrimLeft(a[i]);
    if (i == head) {
      const std::string quoted = "\"" + std::string(name) + "\"";
      FUZZ_CHECK(line.size() >= quoted.size() && Same(line.substr(0, quoted.size()), quoted));
    } else {
      FUZZ_CHECK(formats::TrimBlanksRight(a[i - 1]).ends_with(
          '\\'));  // a continuation of the value's hex data
    }
  }
}

void CheckWrite(regtext::RegFile& file, std::string_view name, std::string_view text) {
  std::vector<std::uint8_t> data(text.begin(), text.end());
  data.push_back(0);
  const std::string before = file.Text();
  const Names names = Scan(before);
  std::vector<std::optional<regtext::Value>> others;
  std::vector<bool> keys;
  for (const std::string& k : names.keys) {
    keys.push_back(file.HasKey(k));
    for (const std::string& v : names.values) others.push_back(file.Find(k, v));
  }

  FUZZ_CHECK(file.Set(kDesktop, name, kText, data));
  const std::string after = file.Text();
  std::optional<regtext::RegFile> again = regtext::RegFile::Parse(after);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->Text() == after);
  FUZZ_CHECK(SameValue(again->Find(kDesktop, name), regtext::Value{kText, data}));
  std::size_t i = 0, key = 0;
  for (const std::string& k : names.keys) {
    FUZZ_CHECK(again->HasKey(k) == keys[key++]);
    for (const std::string& v : names.values) {
      if (!(SameKey(k, kDesktop) && Same(v, name))) {
        FUZZ_CHECK(SameValue(again->Find(k, v), others[i]));
      }
      ++i;
    }
  }
  CheckLinesKept(before, after, name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> parts = fuzz::Lines(input, 2);

  std::optional<regtext::RegFile> file = regtext::RegFile::Parse(parts[2]);
  if (!file) {
    file = regtext::RegFile::Fresh();
  } else {
    FUZZ_CHECK(file->Text() == parts[2]);
    if (!file->HasKey(kDesktop)) {
      std::vector<std::uint8_t> one{0};
      FUZZ_CHECK(!file->Set(kDesktop, "TileWallpaper", kText, one));
      FUZZ_CHECK(file->Text() == parts[2]);
      return 0;
    }
  }
  CheckWrite(*file, "TileWallpaper", parts[0]);
  CheckWrite(*file, "Wallpaper", parts[1]);
  return 0;
}
