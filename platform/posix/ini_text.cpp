/*
 * Looks up and changes single values in INI text held in memory, without touching a file. LineAt
 * cuts off and classifies one line, FindEntry walks the lines to the wanted entry, and Find and
 * Set both build on it. Set copies the text around the spot it changes, so comments and unrelated
 * lines survive byte for byte. Names are compared without regard to ASCII case, and the name in a
 * Line is a view into the caller's text, which must outlive it.
 */
#include "platform/posix/ini_text.h"

#include <cstddef>

namespace platform::posix::ini {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Just A to Z are folded (65 + 32 gives 97, an a), whatever the locale; other bytes must match
    // exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

enum class Kind { kOther, kSection, kEntry };

struct Line {
  std::size_t begin = 0;    // first byte
  std::size_t content = 0;  // bytes before the line ending
  std::size_t end = 0;      // one past the line ending (== begin + content when none)
  Kind kind = Kind::kOther;
  std::string_view name;    // section or key name
  std::size_t value = 0;    // entry: offset of the value in the line, blanks skipped
};

// The line starting at pos (pos < text.size()).
Line LineAt(std::string_view text, std::size_t pos) {
  Line line;
  line.begin = pos;
  std::size_t nl = text.find('\n', pos);
  line.end = nl == std::string_view::npos ? text.size() : nl + 1;
  std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
  if (stop > pos && text[stop - 1] == '\r') --stop;
  line.content = stop - pos;
  std::string_view body = text.substr(pos, line.content);
  std::string_view trimmed = Trim(body);
  if (!trimmed.empty() && trimmed.front() == '[') {
    line.kind = Kind::kSection;
    std::string_view inside = trimmed.substr(1);
    // Without a ']' find gives npos and substr takes the rest, so "[S" still names S.
    line.name = Trim(inside.substr(0, inside.find(']')));
  } else if (!trimmed.empty() && trimmed.front() != ';') {
    // The search runs on body, not on trimmed, so that offsets count from the start of the line:
    // in "TileWall = 2" the '=' is at 9 and value becomes 11.
    std::size_t eq = body.find('=');
    if (eq != std::string_view::npos) {
      line.kind = Kind::kEntry;
      line.name = Trim(body.substr(0, eq));
      std::size_t v = eq + 1;
      while (v < body.size() && IsBlank(body[v])) ++v;
      line.value = v;
    }
  }
  return line;
}

// The first entry named key in a section named section.
std::optional<Line> FindEntry(std::string_view text, std::string_view section,
                              std::string_view key) {
  bool inside = false;
  for (std::size_t pos = 0; pos < text.size();) {
    Line line = LineAt(text, pos);
    if (line.kind == Kind::kSection) {
      // Each header decides anew, so a key is also found in a later section of the same name.
      inside = SameName(line.name, section);
    } else if (inside && line.kind == Kind::kEntry && SameName(line.name, key)) {
      return line;
    }
    pos = line.end;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Find(std::string_view text, std::string_view section,
                                std::string_view key) {
  std::optional<Line> line = FindEntry(text, section, key);
  if (!line) return std::nullopt;
  std::string_view body = text.substr(line->begin, line->content);
  return std::string(Trim(body.substr(line->value)));
}

std::string Set(std::string_view text, std::string_view section, std::string_view key,
                std::string_view value) {
  std::size_t first_nl = text.find('\n');
  // Added lines take the ending of the text's first line; a text without a newline gets "\n".
  std::string_view eol =
      first_nl != std::string_view::npos && first_nl > 0 && text[first_nl - 1] == '\r' ? "\r\n"
                                                                                       : "\n";
  std::string out;
  out.reserve(text.size() + key.size() + value.size() + section.size() + 8);

  if (std::optional<Line> line = FindEntry(text, section, key)) {
    // The bytes from the value up to the line ending are swapped, trailing blanks included, and
    // the spacing before the value stays: "k = 1" set to 5 gives "k = 5".
    out.append(text.substr(0, line->begin + line->value));
    out.append(value);
    out.append(text.substr(line->begin + line->content));
    return out;
  }

  // The last non-blank line of the first section of that name, if there is one.
  std::optional<Line> last;
  for (std::size_t pos = 0; pos < text.size();) {
    Line line = LineAt(text, pos);
    if (line.kind == Kind::kSection) {
      if (last) break;
      if (SameName(line.name, section)) last = line;
    } else if (last && !Trim(text.substr(line.begin, line.content)).empty()) {
      // Blank lines do not move last, so in "[S]\na=1\n\n[T]" a new entry goes right after a=1 and
      // the blank line still stands before [T].
      last = line;
    }
    pos = line.end;
  }

  std::string entry = std::string(key) + "=" + std::string(value) + std::string(eol);
  if (last) {
    out.append(text.substr(0, last->end));
    if (last->end == last->begin + last->content) out.append(eol);  // it had no line ending
    out.append(entry);
    out.append(text.substr(last->end));
    return out;
  }
  out.append(text);
  // A last line without an ending is closed first, or the new header would be glued to it; an
  // empty text starts straight with the header.
  if (!out.empty() && out.back() != '\n') out.append(eol);
  out.append("[").append(section).append("]").append(eol).append(entry);
  return out;
}

}  // namespace platform::posix::ini
