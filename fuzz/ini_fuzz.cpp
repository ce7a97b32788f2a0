// The profile-file text: setting a key and finding it again. The first three lines of the input
// are the section, the key and the value; the rest is the file's text.
//
// After Set, Find gives the value as a read gives it back (blanks at its ends dropped, then a
// pair of enclosing quotes), every other key finds what it found before, and every line of the
// text is still there: only the key's own line changed, or the key (and its section) was added.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/ascii.h"
#include "formats/ini_text.h"
#include "fuzz/fuzz_support.h"

namespace {

namespace ini = formats::ini;

std::string Trimmed(std::string_view s) { return std::string(formats::TrimBlanks(s)); }

std::string Without(std::string_view s, std::string_view bytes) {
  std::string out;
  for (char c : s) {
    if (bytes.find(c) == std::string_view::npos) out.push_back(c);
  }
  return out;
}

// A value as a read gives it: no line break, no blanks at its ends.
std::string AsRead(std::string_view s) { return Trimmed(Without(s, "\n")); }

// What reading gives for a value written as it stands: without blanks at its ends, and without
// the quotes when it is then enclosed in a pair of the same quotes.
std::string ReadBack(std::string_view written) {
  std::string_view s = formats::TrimBlanks(written);
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    s = s.substr(1, s.size() - 2);
  }
  return std::string(s);
}

// The lines of a text without their line endings.
std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool IsKeyLineOf(std::string_view line, std::string_view key) {
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  return formats::AsciiEqualsIgnoringCase(formats::TrimBlanks(line.substr(0, eq)), key);
}

void CheckSet(std::string_view text, const std::string& section, const std::string& key,
              const std::string& value, const std::string& other_key) {
  const std::optional<std::string> before = ini::Find(text, section, key);
  const std::optional<std::string> other_before = ini::Find(text, section, other_key);
  const std::optional<std::string> elsewhere_before = ini::Find(text, other_key, key);
  const std::string updated = ini::Set(text, section, key, value);

  FUZZ_CHECK(ini::Find(updated, section, key) == ReadBack(value));
  if (!IsKeyLineOf(other_key + "=", key)) {
    FUZZ_CHECK(ini::Find(updated, section, other_key) == other_before);
  }
  if (!IsKeyLineOf(other_key + "=", section)) {
    FUZZ_CHECK(ini::Find(updated, other_key, key) == elsewhere_before);
  }
  FUZZ_CHECK(ini::Set(updated, section, key, value) == updated);

  // Line by line: a common start and end, and between them only the key's line.
  const std::vector<std::string_view> old_lines = LinesOf(text);
  const std::vector<std::string_view> new_lines = LinesOf(updated);
  std::size_t head = 0;
  while (head < old_lines.size() && head < new_lines.size() && old_lines[head] == new_lines[head]) {
    ++head;
  }
  std::size_t tail = 0;
  while (tail < old_lines.size() - head && tail < new_lines.size() - head &&
         old_lines[old_lines.size() - 1 - tail] == new_lines[new_lines.size() - 1 - tail]) {
    ++tail;
  }
  const std::size_t removed = old_lines.size() - head - tail;
  const std::size_t added = new_lines.size() - head - tail;
  if (before) {
    FUZZ_CHECK(removed <= 1 && added == removed);
    if (removed == 1) {
      FUZZ_CHECK(IsKeyLineOf(old_lines[head], key) && IsKeyLineOf(new_lines[head], key));
    }
  } else {
    // The new key's line, and before it the new section's header when there was none.
    FUZZ_CHECK(removed == 0 && (added == 1 || added == 2));
    FUZZ_CHECK(IsKeyLineOf(new_lines[head + added - 1], key));
    FUZZ_CHECK(updated.size() > text.size());
  }
}

constexpr const char* kKeys[] = {"SaveFile", "ImgDir", "TileWall", "Apply"};
constexpr std::size_t kMaxValue = 2047;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> parts = fuzz::Lines(input, 3);
  const std::string_view text = parts[3];

  // Names as the program's are: no line break, no brackets or "=" in them, not a comment.
  std::string section = Trimmed(Without(parts[0], "\r\n[]"));
  std::string key = Trimmed(Without(parts[1], "\r\n=[]"));
  if (key.empty() || key.front() == ';') key = "SaveFile";
  const std::string value = AsRead(parts[2]);

  CheckSet(text, section, key, value, "ImgDir");

  // What a run does, twice: the four keys read as the platform reads them, then written back
  // in order. Every key is there afterwards with the value read, as reading gives it back (a
  // value cut at a NUL or to the longest value may end in blanks; one that was enclosed in two
  // pairs of quotes loses the second pair); when every value read back as itself, the second
  // run changes nothing more.
  std::string file(text);
  bool exact = true;
  for (int run = 0; run < 2; ++run) {
    const std::string before = file;
    std::string read[4];
    for (int i = 0; i < 4; ++i) {
      read[i] = ini::Find(file, "Images", kKeys[i]).value_or("default");
      if (std::size_t nul = read[i].find('\0'); nul != std::string::npos) read[i].resize(nul);
      if (read[i].size() > kMaxValue) read[i].resize(kMaxValue);
      if (run == 0) exact = exact && ReadBack(read[i]) == read[i];
    }
    for (int i = 0; i < 4; ++i) file = ini::Set(file, "Images", kKeys[i], read[i]);
    for (int i = 0; i < 4; ++i) {
      std::optional<std::string> found = ini::Find(file, "Images", kKeys[i]);
      FUZZ_CHECK(found.has_value());
      FUZZ_CHECK(*found == ReadBack(read[i]));
    }
    if (run == 1 && exact) FUZZ_CHECK(file == before);
  }
  return 0;
}
