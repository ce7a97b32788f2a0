#include "formats/reg_text.h"

#include <cstdio>

#include "formats/ascii.h"
#include "formats/little_endian.h"

namespace formats::regtext {

namespace {

constexpr std::string_view kRoot = "HKEY_CURRENT_USER";

// Registry names ignore case; only ASCII letters are folded, other bytes must be equal.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && AsciiEqualsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

std::string_view StripTrailingSeparator(std::string_view key) {
  if (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return key;
}

// Whether key is sub_key itself or one of its sub-keys (every key is within the root "").
bool IsWithin(std::string_view key, std::string_view sub_key) {
  if (sub_key.empty() || AsciiEqualsIgnoringCase(key, sub_key)) return true;
  return key.size() > sub_key.size() && key[sub_key.size()] == '\\' &&
         StartsWithNoCase(key, sub_key);
}

// The roots regedit knows by name.
bool IsRootName(std::string_view name) {
  for (std::string_view root : {"HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_CLASSES_ROOT",
                                "HKEY_CURRENT_CONFIG", "HKEY_CURRENT_USER", "HKEY_DYN_DATA"}) {
    if (AsciiEqualsIgnoringCase(name, root)) return true;
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A quoted text starting at s[pos] == '"'; pos ends after the closing quote. Only "\\" and
// "\"" are escapes; any other backslash stands for itself.
bool ParseQuoted(std::string_view s, std::size_t& pos, std::string& out) {
  out.clear();
  for (++pos; pos < s.size(); ++pos) {
    char c = s[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\' && pos + 1 < s.size() && (s[pos + 1] == '\\' || s[pos + 1] == '"')) {
      out.push_back(s[++pos]);
    } else {
      out.push_back(c);
    }
  }
  return false;
}

// The value's name and where its data starts, in a logical line of a value.
bool ParseName(std::string_view line, std::string& name, std::size_t& data_start) {
  std::size_t pos = line.size() - TrimBlanksLeft(line).size();
  if (pos >= line.size()) return false;
  if (line[pos] == '@') {
    name.clear();
    ++pos;
  } else if (line[pos] != '"' || !ParseQuoted(line, pos, name)) {
    return false;
  }
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos >= line.size() || line[pos] != '=') return false;
  ++pos;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  data_start = pos;
  return true;
}

bool ParseHexNumber(std::string_view s, std::uint32_t& out) {
  if (s.empty() || s.size() > 8) return false;
  out = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return false;
    out = out << 4 | static_cast<std::uint32_t>(d);
  }
  return true;
}

// "xx,xx,..." with blanks allowed around the bytes.
bool ParseHexBytes(std::string_view s, std::vector<std::uint8_t>& out) {
  out.clear();
  s = TrimBlanks(s);
  if (s.empty()) return true;
  for (;;) {
    std::size_t comma = s.find(',');
    std::string_view item = TrimBlanks(s.substr(0, comma));
    std::uint32_t byte = 0;
    if (item.size() > 2 || !ParseHexNumber(item, byte)) return false;
    out.push_back(static_cast<std::uint8_t>(byte));
    if (comma == std::string_view::npos) return true;
    s = s.substr(comma + 1);
    if (TrimBlanksLeft(s).empty()) return true;  // a trailing comma, as some writers leave it
  }
}

enum class Data { kBad, kDeletion, kValue };

// The data after "=": a quoted text, "-" (deletion), dword:, hex:, hex(N): or str(N):.
Data DecodeData(std::string_view data, Value& value) {
  data = TrimBlanksRight(data);
  if (data == "-") return Data::kDeletion;
  std::string_view rest = data;
  std::uint32_t type = kTypeText;
  bool text = false;
  if (!data.empty() && data.front() == '"') {
    text = true;
  } else if (StartsWithNoCase(data, "dword:")) {
    std::uint32_t n = 0;
    if (!ParseHexNumber(data.substr(6), n)) return Data::kBad;
    value.type = kTypeDword;
    value.data.clear();
    AppendLe32(value.data, n);
    return Data::kValue;
  } else if (StartsWithNoCase(data, "hex:")) {
    value.type = kTypeBinary;
    return ParseHexBytes(data.substr(4), value.data) ? Data::kValue : Data::kBad;
  } else if (StartsWithNoCase(data, "hex(") || StartsWithNoCase(data, "str(")) {
    text = AsciiLower(data.front()) == 's';
    std::size_t close = data.find("):");
    if (close == std::string_view::npos || !ParseHexNumber(data.substr(4, close - 4), type)) {
      return Data::kBad;
    }
    rest = data.substr(close + 2);
    if (!text) {
      value.type = type;
      return ParseHexBytes(rest, value.data) ? Data::kValue : Data::kBad;
    }
  } else {
    return Data::kBad;
  }
  // A quoted text, and nothing after it.
  if (!text || rest.empty() || rest.front() != '"') return Data::kBad;
  std::size_t pos = 0;
  std::string s;
  if (!ParseQuoted(rest, pos, s) || pos != rest.size()) return Data::kBad;
  value.type = type;
  value.data.assign(s.begin(), s.end());
  value.data.push_back(0);
  return Data::kValue;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Bytes that a text line may hold: a file with other control bytes is taken for binary.
bool IsTextByte(std::uint8_t b) { return b >= 0x20 || b == '\t'; }

std::string_view Ending(std::string_view line) {
  if (line.ends_with("\r\n")) return "\r\n";
  if (line.ends_with('\n')) return "\n";
  return {};
}

std::string_view Content(std::string_view line) {
  return line.substr(0, line.size() - Ending(line).size());
}

}  // namespace

std::string FormatEntry(std::string_view name, std::uint32_t type,
                        std::span<const std::uint8_t> data, std::string_view eol) {
  std::string line = name.empty() ? "@=" : Quote(name) + "=";
  bool plain_text = type == kTypeText && !data.empty() && data.back() == 0;
  for (std::size_t i = 0; plain_text && i + 1 < data.size(); ++i) {
    plain_text = IsTextByte(data[i]);
  }
  char buffer[16];
  if (plain_text) {
    line += Quote(std::string_view(reinterpret_cast<const char*>(data.data()), data.size() - 1));
  } else if (type == kTypeDword && data.size() == 4) {
    std::snprintf(buffer, sizeof buffer, "dword:%08x", LoadLe32(data.data()));
    line += buffer;
  } else {
    // Any other data, also a text with line breaks or NULs in it, byte for byte.
    if (type == kTypeBinary) {
      line += "hex:";
    } else {
      std::snprintf(buffer, sizeof buffer, "hex(%x):", type);
      line += buffer;
    }
    std::size_t column = line.size();
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (i > 0) {
        line += ',';
        ++column;
        // Lines of at most 80 columns, as regedit wraps them: room for this byte and a ",\".
        if (column + 4 > 80) {
          line += '\\';
          line += eol;
          line += "  ";
          column = 2;
        }
      }
      std::snprintf(buffer, sizeof buffer, "%02x", data[i]);
      line += buffer;
      column += 2;
    }
  }
  return line;
}

namespace {

// Whether every byte may stand in a text line: a file with other control bytes, or with a
// carriage return that ends no line, is taken for binary.
bool IsTextFile(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<std::uint8_t>(text[i]);
    if (b == '\n' || IsTextByte(b)) continue;
    if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    return false;
  }
  return true;
}

// The physical lines of text with their endings.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

bool IsHeader(std::string_view line) {
  std::string_view header = TrimBlanksRight(Content(line));
  return header == "REGEDIT4" || header == "Windows Registry Editor Version 5.00";
}

// Hex data goes on over the next line while a line ends in "\". One "\" continues once: more
// of them are no hex data, and must not take the lines after them along. i ends at the last
// line taken; raw gains every line taken.
void JoinContinuedHex(const std::vector<std::string_view>& lines, std::size_t& i, std::string& data,
                      std::string& raw) {
  for (bool more = true; more;) {
    std::string_view d = TrimBlanksRight(data);
    if (d.empty() || d.back() != '\\' || i + 1 >= lines.size()) break;
    data.resize(d.size() - 1);
    ++i;
    raw += lines[i];
    std::string_view next = TrimBlanksLeft(Content(lines[i]));
    data += next;
    more = TrimBlanksRight(next).ends_with('\\');
  }
}

}  // namespace

std::optional<RegFile::Entry> RegFile::ParseKeyLine(std::string_view trimmed,
                                                    std::string_view raw) {
  std::string_view rt = TrimBlanksRight(trimmed);
  if (rt.size() < 2 || rt.back() != ']') return std::nullopt;
  std::string_view path = rt.substr(1, rt.size() - 2);
  Entry entry;
  entry.raw = std::string(raw);
  if (!path.empty() && path.front() == '-') {
    entry.kind = Kind::kDeletedKey;
    path.remove_prefix(1);
    // Importing skips a deletion that does not start like a root's name.
    if (path.empty() || AsciiLower(path.front()) != 'h') return entry;
    // Wine ends the import at a root it does not know or at a root itself, which cannot be
    // deleted; what regedit does after them is not certain.
    std::size_t cut = path.find('\\');
    if (!IsRootName(path.substr(0, cut)) || cut == std::string_view::npos) return std::nullopt;
    // Names left empty by doubled separators: Wine joins them, a plain comparison would not.
    std::string_view key = StripTrailingSeparator(path.substr(cut + 1));
    if (key.empty() || key.front() == '\\' || key.back() == '\\' ||
        key.find("\\\\") != std::string_view::npos) {
      return std::nullopt;
    }
    if (AsciiEqualsIgnoringCase(path.substr(0, cut), kRoot)) entry.name = std::string(key);
    return entry;
  }
  if (!StartsWithNoCase(path, "HKEY_")) return std::nullopt;
  entry.kind = Kind::kKey;
  std::size_t cut = path.find('\\');
  if (AsciiEqualsIgnoringCase(path.substr(0, cut), kRoot)) {
    entry.name = cut == std::string_view::npos
                     ? std::string()
                     : std::string(StripTrailingSeparator(path.substr(cut + 1)));
  }
  return entry;
}

std::optional<RegFile::Entry> RegFile::ParseValueLines(const std::vector<std::string_view>& lines,
                                                       std::size_t& i) {
  Entry entry;
  entry.raw = std::string(lines[i]);
  std::string_view line = Content(lines[i]);
  std::string name;
  std::size_t data_start = 0;
  if (!ParseName(line, name, data_start)) return std::nullopt;
  std::string data(line.substr(data_start));
  if (StartsWithNoCase(data, "hex")) JoinContinuedHex(lines, i, data, entry.raw);
  Value value;
  Data kind = DecodeData(data, value);
  if (kind == Data::kBad) return std::nullopt;
  entry.kind = Kind::kValue;
  entry.name = std::move(name);
  if (kind == Data::kValue) entry.value = std::move(value);
  return entry;
}

std::optional<RegFile> RegFile::Parse(std::string_view text) {
  if (!IsTextFile(text)) return std::nullopt;
  const std::vector<std::string_view> lines = SplitLines(text);
  if (lines.empty() || !IsHeader(lines[0])) return std::nullopt;
  RegFile file;
  if (std::string_view ending = Ending(lines[0]); !ending.empty()) file.eol_ = ending;
  file.entries_.push_back(Entry{Kind::kHeader, std::string(lines[0]), std::nullopt, {}});
  bool in_key = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view t = TrimBlanksLeft(Content(lines[i]));
    std::optional<Entry> entry;
    if (t.empty() || t.front() == ';' || t.front() == '#') {
      entry = Entry{Kind::kOther, std::string(lines[i]), std::nullopt, {}};
    } else if (t.front() == '[') {
      entry = ParseKeyLine(t, lines[i]);
      in_key = true;
    } else if ((t.front() == '"' || t.front() == '@') && in_key) {
      entry = ParseValueLines(lines, i);
    }
    if (!entry) return std::nullopt;
    file.entries_.push_back(std::move(*entry));
  }
  return file;
}

RegFile RegFile::Fresh() {
  return *Parse("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n\r\n");
}

std::size_t RegFile::Since(std::string_view sub_key) const {
  std::size_t since = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (e.kind == Kind::kDeletedKey && e.name && IsWithin(sub_key, *e.name)) since = i + 1;
  }
  return since;
}

bool RegFile::HasKey(std::string_view sub_key) const {
  sub_key = StripTrailingSeparator(sub_key);
  if (sub_key.empty()) return true;
  for (std::size_t i = Since(sub_key); i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (e.kind == Kind::kKey && e.name && IsWithin(*e.name, sub_key)) return true;
  }
  return false;
}

std::size_t RegFile::FindEntry(std::string_view sub_key, std::string_view name) const {
  sub_key = StripTrailingSeparator(sub_key);
  std::size_t found = entries_.size();
  bool in_key = false;
  for (std::size_t i = Since(sub_key); i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (e.kind == Kind::kKey) {
      in_key = e.name && AsciiEqualsIgnoringCase(*e.name, sub_key);
    } else if (e.kind == Kind::kDeletedKey) {
      in_key = false;
    } else if (e.kind == Kind::kValue && in_key && AsciiEqualsIgnoringCase(*e.name, name)) {
      found = i;
    }
  }
  return found;
}

std::optional<Value> RegFile::Find(std::string_view sub_key, std::string_view name) const {
  std::size_t i = FindEntry(sub_key, name);
  if (i == entries_.size()) return std::nullopt;
  return entries_[i].value;
}

void RegFile::EndLine(std::size_t i) {
  if (Ending(entries_[i].raw).empty()) entries_[i].raw += eol_;
}

bool RegFile::Set(std::string_view sub_key, std::string_view name, std::uint32_t type,
                  std::span<const std::uint8_t> data) {
  for (char c : name) {
    if (!IsTextByte(static_cast<std::uint8_t>(c))) return false;
  }
  if (!HasKey(sub_key)) return false;
  sub_key = StripTrailingSeparator(sub_key);
  Value value{type, std::vector<std::uint8_t>(data.begin(), data.end())};

  std::size_t at = FindEntry(sub_key, name);
  if (at < entries_.size()) {
    // The value keeps the spelling of its name and the ending of its line.
    Entry& e = entries_[at];
    std::string ending(Ending(e.raw));
    e.raw = FormatEntry(*e.name, type, data, eol_) + ending;
    e.value = std::move(value);
    return true;
  }

  Entry entry{Kind::kValue, FormatEntry(name, type, data, eol_) + eol_, std::string(name),
              std::move(value)};
  for (std::size_t i = Since(sub_key); i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (e.kind != Kind::kKey || !e.name || !AsciiEqualsIgnoringCase(*e.name, sub_key)) continue;
    // After the last value of the key's first block after its last deletion, or after its key
    // line.
    std::size_t insert = i + 1;
    for (std::size_t j = i + 1; j < entries_.size(); ++j) {
      Kind k = entries_[j].kind;
      if (k == Kind::kKey || k == Kind::kDeletedKey) break;
      if (k == Kind::kValue) insert = j + 1;
    }
    EndLine(insert - 1);
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(insert), std::move(entry));
    return true;
  }
  // A key known only from its sub-keys (since its last deletion): a block of its own at the
  // end, set off by a blank line as regedit writes them.
  EndLine(entries_.size() - 1);
  const Entry& last = entries_.back();
  if (last.kind != Kind::kOther || !TrimBlanksLeft(Content(last.raw)).empty())
    entries_.push_back(Entry{Kind::kOther, eol_, {}, {}});
  entries_.push_back(Entry{Kind::kKey,
                           "[" + std::string(kRoot) + "\\" + std::string(sub_key) + "]" + eol_,
                           std::string(sub_key),
                           {}});
  entries_.push_back(std::move(entry));
  entries_.push_back(Entry{Kind::kOther, eol_, {}, {}});
  return true;
}

std::string RegFile::Text() const {
  std::string text;
  for (const Entry& e : entries_) text += e.raw;
  return text;
}

}  // namespace formats::regtext
