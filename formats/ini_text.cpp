#include "formats/ini_text.h"

#include <cstddef>

#include "formats/ascii.h"

namespace formats::ini {

namespace {

// The UTF-8 byte-order mark some editors put at the start of a file: not part of its first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

enum class Kind { kOther, kSection, kEntry };

struct Line {
  std::size_t begin = 0;    // first byte
  std::size_t content = 0;  // bytes before the line ending
  std::size_t end = 0;      // one past the line ending (== begin + content when none)
  Kind kind = Kind::kOther;
  std::string_view name;  // section or key name
  std::size_t value = 0;  // entry: offset of the value from begin, blanks skipped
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
  const std::size_t mark = pos == 0 && text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  std::string_view body = text.substr(pos + mark, line.content - mark);
  std::string_view trimmed = TrimBlanks(body);
  if (!trimmed.empty() && trimmed.front() == '[') {
    line.kind = Kind::kSection;
    std::string_view inside = trimmed.substr(1);
    line.name = TrimBlanks(inside.substr(0, inside.find(']')));
  } else if (!trimmed.empty() && trimmed.front() != ';') {
    std::size_t eq = body.find('=');
    if (eq != std::string_view::npos) {
      line.kind = Kind::kEntry;
      line.name = TrimBlanks(body.substr(0, eq));
      std::size_t v = eq + 1;
      while (v < body.size() && IsBlank(body[v])) ++v;
      line.value = mark + v;
    }
  }
  return line;
}

// The first entry named key in the first section named section: a later section of the same
// name is never looked at, as the system's own profile functions do.
std::optional<Line> FindEntry(std::string_view text, std::string_view section,
                              std::string_view key) {
  bool inside = false;
  for (std::size_t pos = 0; pos < text.size();) {
    Line line = LineAt(text, pos);
    if (line.kind == Kind::kSection) {
      if (inside) break;
      inside = AsciiEqualsIgnoringCase(line.name, section);
    } else if (inside && line.kind == Kind::kEntry && AsciiEqualsIgnoringCase(line.name, key)) {
      return line;
    }
    pos = line.end;
  }
  return std::nullopt;
}

// Ends the last line of out before a line is added after it. A carriage return at the very
// end of a text already ends its last line for LineAt; only the line feed is missing then.
void EndLine(std::string& out, std::string_view eol) {
  if (out.empty() || out.back() == '\n') return;
  out.append(out.back() == '\r' ? "\n" : eol);
}

}  // namespace

std::optional<std::string> Find(std::string_view text, std::string_view section,
                                std::string_view key) {
  std::optional<Line> line = FindEntry(text, section, key);
  if (!line) return std::nullopt;
  std::string_view value =
      TrimBlanks(text.substr(line->begin + line->value, line->content - line->value));
  // A value enclosed in a pair of the same quotes is read without them; a lone quote stays.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

std::string Set(std::string_view text, std::string_view section, std::string_view key,
                std::string_view value) {
  std::size_t first_nl = text.find('\n');
  std::string_view eol =
      first_nl != std::string_view::npos && first_nl > 0 && text[first_nl - 1] == '\r' ? "\r\n"
                                                                                       : "\n";
  std::string out;
  out.reserve(text.size() + key.size() + value.size() + section.size() + 8);

  // A carriage return at the end of a value would become part of the line ending; a blank
  // after it keeps it in the value, and reading drops the blank.
  const std::string written = std::string(value) + (value.ends_with('\r') ? " " : "");

  if (std::optional<Line> line = FindEntry(text, section, key)) {
    out.append(text.substr(0, line->begin + line->value));
    out.append(written);
    out.append(text.substr(line->begin + line->content));
    return out;
  }

  // The last non-blank line of the first section of that name, if there is one.
  std::optional<Line> last;
  for (std::size_t pos = 0; pos < text.size();) {
    Line line = LineAt(text, pos);
    if (line.kind == Kind::kSection) {
      if (last) break;
      if (AsciiEqualsIgnoringCase(line.name, section)) last = line;
    } else if (last && !TrimBlanks(text.substr(line.begin, line.content)).empty()) {
      last = line;
    }
    pos = line.end;
  }

  std::string entry = std::string(key) + "=" + written + std::string(eol);
  if (last) {
    out.append(text.substr(0, last->end));
    EndLine(out, eol);  // the text's last line, which may have had no line ending
    out.append(entry);
    out.append(text.substr(last->end));
    return out;
  }
  out.append(text);
  EndLine(out, eol);
  out.append("[").append(section).append("]").append(eol).append(entry);
  return out;
}

}  // namespace formats::ini
