#include "platform/posix/ini_text.h"

#include <cstddef>
#include <vector>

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

std::vector<Line> Split(std::string_view text) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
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
      line.name = Trim(inside.substr(0, inside.find(']')));
    } else if (!trimmed.empty() && trimmed.front() != ';') {
      std::size_t eq = body.find('=');
      if (eq != std::string_view::npos) {
        line.kind = Kind::kEntry;
        line.name = Trim(body.substr(0, eq));
        std::size_t v = eq + 1;
        while (v < body.size() && IsBlank(body[v])) ++v;
        line.value = v;
      }
    }
    lines.push_back(line);
    pos = line.end;
  }
  return lines;
}

// Index of the first entry named key in a section named section, or lines.size().
std::size_t FindEntry(const std::vector<Line>& lines, std::string_view section,
                      std::string_view key) {
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == Kind::kSection) {
      inside = SameName(lines[i].name, section);
    } else if (inside && lines[i].kind == Kind::kEntry && SameName(lines[i].name, key)) {
      return i;
    }
  }
  return lines.size();
}

}  // namespace

std::optional<std::string> Find(std::string_view text, std::string_view section,
                                std::string_view key) {
  std::vector<Line> lines = Split(text);
  std::size_t i = FindEntry(lines, section, key);
  if (i == lines.size()) return std::nullopt;
  std::string_view body = text.substr(lines[i].begin, lines[i].content);
  return std::string(Trim(body.substr(lines[i].value)));
}

std::string Set(std::string_view text, std::string_view section, std::string_view key,
                std::string_view value) {
  std::vector<Line> lines = Split(text);
  std::size_t first_nl = text.find('\n');
  std::string_view eol =
      first_nl != std::string_view::npos && first_nl > 0 && text[first_nl - 1] == '\r' ? "\r\n"
                                                                                       : "\n";
  std::string out;
  out.reserve(text.size() + key.size() + value.size() + section.size() + 8);

  if (std::size_t i = FindEntry(lines, section, key); i != lines.size()) {
    const Line& line = lines[i];
    out.append(text.substr(0, line.begin + line.value));
    out.append(value);
    out.append(text.substr(line.begin + line.content));
    return out;
  }

  // The last non-blank line of the first section of that name, if there is one.
  std::size_t section_at = lines.size(), last = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == Kind::kSection) {
      if (section_at != lines.size()) break;
      if (SameName(lines[i].name, section)) section_at = last = i;
    } else if (section_at != lines.size() &&
               !Trim(text.substr(lines[i].begin, lines[i].content)).empty()) {
      last = i;
    }
  }

  std::string entry = std::string(key) + "=" + std::string(value) + std::string(eol);
  if (section_at != lines.size()) {
    const Line& after = lines[last];
    out.append(text.substr(0, after.end));
    if (after.end == after.begin + after.content) out.append(eol);  // it had no line ending
    out.append(entry);
    out.append(text.substr(after.end));
    return out;
  }
  out.append(text);
  if (!out.empty() && out.back() != '\n') out.append(eol);
  out.append("[").append(section).append("]").append(eol).append(entry);
  return out;
}

}  // namespace platform::posix::ini
