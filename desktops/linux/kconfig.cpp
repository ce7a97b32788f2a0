#include "desktops/linux/kconfig.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktops/linux/program.h"
#include "platform/posix/read_whole.h"
#include "platform/posix/replace_file.h"

namespace desktops {

namespace {

// KConfig's own separator of nested group names.
constexpr char kNested = '\x1d';

// Each kwriteconfig call: far more than it takes.
constexpr std::chrono::milliseconds kToolLimit{2000};

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
}

// One line of the file, its end ("\n", "\r\n" or nothing) apart.
struct Line {
  std::string_view body, end;
};

std::vector<Line> Lines(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    std::size_t newline = text.find('\n');
    std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    std::size_t body = newline == std::string_view::npos ? text.size() : newline;
    if (body > 0 && text[body - 1] == '\r') --body;
    lines.push_back({text.substr(0, body), text.substr(body, end - body)});
    text.remove_prefix(end);
  }
  return lines;
}

// The bracketed parts of a group line, "[a][b][$i]" giving {"a", "b", "$i"}; nullopt for a line
// that is none.
std::optional<std::vector<std::string_view>> GroupParts(std::string_view trimmed) {
  if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
  std::vector<std::string_view> parts;
  while (!trimmed.empty() && trimmed.front() == '[') {
    const std::size_t close = trimmed.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.push_back(trimmed.substr(1, close - 1));
    trimmed.remove_prefix(close + 1);
  }
  return parts;
}

// Whether a bracketed option such as "$i" or "$ie" marks immutability.
bool Immutable(std::string_view option) {
  return !option.empty() && option.front() == '$' && option.find('i') != std::string_view::npos;
}

// The value as KConfig writes it.
std::string Escaped(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == ' ' && (i == 0 || i + 1 == value.size())) {
      out += "\\s";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Joined(const std::vector<std::string>& groups) {
  std::string name;
  for (const std::string& group : groups) {
    if (!name.empty()) name += kNested;
    name += group;
  }
  return name;
}

std::optional<std::string> WithEntry(std::string_view text, const KConfigEntry& entry) {
  const std::string wanted = Joined(entry.groups);
  const std::vector<Line> lines = Lines(text);
  std::set<std::string> immutable_groups;
  bool in_group = false, any_group_yet = false;
  std::optional<std::size_t> key_line, group_end;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view trimmed = Trimmed(lines[i].body);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    if (std::optional<std::vector<std::string_view>> parts = GroupParts(trimmed)) {
      bool immutable = !parts->empty() && Immutable(parts->back());
      if (immutable) parts->pop_back();
      // "[$i]" before any group: the whole file.
      if (parts->empty()) {
        if (immutable && !any_group_yet) return std::nullopt;
        in_group = false;
        continue;
      }
      any_group_yet = true;
      std::string name;
      for (std::string_view part : *parts) {
        if (!name.empty()) name += kNested;
        name += part;
      }
      if (immutable) immutable_groups.insert(name);
      in_group = name == wanted;
      if (in_group) group_end = i;
      continue;
    }
    any_group_yet = true;
    if (!in_group) continue;
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) continue;
    group_end = i;
    const std::string_view key = Trimmed(trimmed.substr(0, equals));
    const std::size_t bracket = key.find('[');
    if (key.substr(0, bracket) != entry.key) continue;
    if (bracket == std::string_view::npos) {
      key_line = i;
      continue;
    }
    // "[$...]" options belong to the key itself; "[de]" is another key, its translation.
    for (std::string_view options = key.substr(bracket);
         std::optional<std::vector<std::string_view>> parts = GroupParts(options);) {
      bool own = false;
      for (std::string_view part : *parts) {
        if (Immutable(part)) return std::nullopt;
        own = own || (!part.empty() && part.front() == '$');
      }
      if (own) key_line = i;
      break;
    }
  }
  // The group, or one around it, that KConfig keeps as it is.
  for (std::size_t n = 1; n <= entry.groups.size(); ++n) {
    const std::vector<std::string> outer(entry.groups.begin(),
                                         entry.groups.begin() + static_cast<std::ptrdiff_t>(n));
    if (immutable_groups.count(Joined(outer)) > 0) return std::nullopt;
  }

  const std::string line = entry.key + "=" + Escaped(entry.value);
  std::string out;
  if (key_line || group_end) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (key_line && i == *key_line) {
        out.append(line).append(lines[i].end);
        continue;
      }
      out.append(lines[i].body).append(lines[i].end);
      if (!key_line && i == *group_end) {
        const std::string_view end = lines[i].end.empty() ? "\n" : lines[i].end;
        if (lines[i].end.empty()) out.append(end);
        out.append(line).append(end);
      }
    }
    return out;
  }
  out = std::string(text);
  if (!out.empty() && out.back() != '\n') out += '\n';
  // A blank line between groups, as KConfig writes them.
  if (!lines.empty() && !Trimmed(lines.back().body).empty()) out += '\n';
  for (const std::string& group : entry.groups) out += "[" + group + "]";
  return out + "\n" + line + "\n";
}

std::optional<std::string> ConfigFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return std::string(config);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::string(home) + "/.config";
  }
  return std::nullopt;
}

// The entries set by a kwriteconfig on PATH: true or false once one ran, nullopt where none is.
std::optional<bool> WrittenByTool(const std::string& file, std::span<const KConfigEntry> entries) {
  for (const char* tool : {"kwriteconfig6", "kwriteconfig5"}) {
    bool found = false, written = true;
    for (const KConfigEntry& entry : entries) {
      std::vector<std::string> argv = {tool, "--file", file};
      for (const std::string& group : entry.groups) argv.insert(argv.end(), {"--group", group});
      argv.insert(argv.end(), {"--key", entry.key, "--", entry.value});
      const std::optional<int> status = RunProgram(argv, kToolLimit);
      if (!status && !found) break;  // not there: the next tool
      found = true;
      written = written && status == 0;
    }
    if (found) return written;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> WithKConfigEntries(std::string_view text,
                                              std::span<const KConfigEntry> entries) {
  std::string out(text);
  for (const KConfigEntry& entry : entries) {
    std::optional<std::string> next = WithEntry(out, entry);
    if (!next) return std::nullopt;
    out = std::move(*next);
  }
  return out;
}

bool WriteKConfig(const std::string& name, std::span<const KConfigEntry> entries) {
  const std::optional<std::string> folder = ConfigFolder();
  if (!folder) return false;
  const std::string file = *folder + "/" + name;
  if (const std::optional<bool> written = WrittenByTool(file, entries)) return *written;
  std::string text;
  if (const platform::Status read = platform::posix::ReadWhole(file, text);
      !read.ok() && read.code() != base::Status::Code::kNotFound) {
    return false;
  }
  const std::optional<std::string> edited = WithKConfigEntries(text, entries);
  if (!edited) return false;
  if (*edited == text) return true;
  struct stat st {};
  if (stat(folder->c_str(), &st) != 0 && mkdir(folder->c_str(), 0700) != 0) return false;
  return platform::posix::ReplaceFile(file, *edited).ok();
}

}  // namespace desktops
