#include "desktops/linux/cosmic_ron.h"

#include <cstddef>

namespace desktops::ron {

namespace {

bool IsIdentifierStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

// A reader over RON text: blanks and comments skipped, values stepped over whole.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  std::size_t at() const { return at_; }
  bool ok() const { return ok_; }
  bool End() const { return at_ >= text_.size(); }
  char Peek() const { return End() ? '\0' : text_[at_]; }

  // Blanks, line comments and (nested) block comments.
  void SkipBlanks() {
    while (ok_ && !End()) {
      const char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++at_;
      } else if (text_.substr(at_, 2) == "//") {
        const std::size_t nl = text_.find('\n', at_);
        at_ = nl == std::string_view::npos ? text_.size() : nl + 1;
      } else if (text_.substr(at_, 2) == "/*") {
        int depth = 0;
        do {
          if (text_.substr(at_, 2) == "/*") {
            ++depth;
            at_ += 2;
          } else if (text_.substr(at_, 2) == "*/") {
            --depth;
            at_ += 2;
          } else {
            ++at_;
          }
        } while (depth > 0 && !End());
        if (depth > 0) ok_ = false;
      } else {
        return;
      }
    }
  }

  std::string_view Identifier() {
    const std::size_t start = at_;
    if (End() || !IsIdentifierStart(text_[at_])) {
      ok_ = false;
      return {};
    }
    while (!End() && IsIdentifierPart(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }

  bool Take(char c) {
    if (Peek() != c) return false;
    ++at_;
    return true;
  }

  // One value, up to a ',' or closing bracket at its own depth; where it ends, blanks after it
  // left out.
  std::size_t SkipValue() {
    std::size_t end = at_;
    int depth = 0;
    while (ok_ && !End()) {
      const char c = text_[at_];
      if ((c == ',' || c == ')' || c == ']' || c == '}') && depth == 0) break;
      if (c == '(' || c == '[' || c == '{') {
        ++depth;
        ++at_;
      } else if (c == ')' || c == ']' || c == '}') {
        --depth;
        ++at_;
      } else if (c == '"') {
        SkipString();
      } else if (c == '\'') {
        SkipChar();
      } else if (c == 'r' && (text_.substr(at_, 2) == "r\"" || text_.substr(at_, 2) == "r#")) {
        SkipRawString();
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/') {
        SkipBlanks();
        // A lone '/' is no RON; nor, outside brackets, are two values side by side (only a
        // name's parenthesis may follow it after blanks).
        if (ok_ && !End() &&
            (text_[at_] == '/' ||
             (depth == 0 && std::string_view(",)]}(").find(text_[at_]) == std::string_view::npos))) {
          ok_ = false;
        }
        continue;
      } else {
        ++at_;
      }
      end = at_;
    }
    if (depth != 0) ok_ = false;
    return end;
  }

 private:
  void SkipString() {
    ++at_;
    while (!End() && text_[at_] != '"') at_ += text_[at_] == '\\' ? 2 : 1;
    if (End()) ok_ = false;
    else ++at_;
  }
  void SkipChar() {
    ++at_;
    while (!End() && text_[at_] != '\'') at_ += text_[at_] == '\\' ? 2 : 1;
    if (End()) ok_ = false;
    else ++at_;
  }
  void SkipRawString() {
    ++at_;
    std::size_t hashes = 0;
    while (Take('#')) ++hashes;
    if (!Take('"')) {
      ok_ = false;
      return;
    }
    const std::string close = "\"" + std::string(hashes, '#');
    const std::size_t found = text_.find(close, at_);
    if (found == std::string_view::npos) {
      ok_ = false;
      return;
    }
    at_ = found + close.size();
  }

  std::string_view text_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// Where a struct's fields lie in text.
struct FieldSpan {
  std::string_view name;
  std::size_t value_begin, value_end;
  bool comma;  // a ',' follows it
};
struct StructSpan {
  std::vector<FieldSpan> fields;
  std::size_t close;  // its ')'
};

std::optional<StructSpan> ReadStruct(std::string_view text) {
  Scanner s(text);
  s.SkipBlanks();
  if (IsIdentifierStart(s.Peek())) {
    s.Identifier();
    s.SkipBlanks();
  }
  if (!s.Take('(')) return std::nullopt;
  StructSpan found;
  for (;;) {
    s.SkipBlanks();
    if (!s.ok()) return std::nullopt;
    if (s.Peek() == ')') break;
    FieldSpan field;
    field.name = s.Identifier();
    s.SkipBlanks();
    if (!s.ok() || !s.Take(':')) return std::nullopt;
    s.SkipBlanks();
    field.value_begin = s.at();
    field.value_end = s.SkipValue();
    if (!s.ok() || field.value_end == field.value_begin) return std::nullopt;
    s.SkipBlanks();
    field.comma = s.Take(',');
    found.fields.push_back(field);
    if (!field.comma) {
      s.SkipBlanks();
      if (s.Peek() != ')') return std::nullopt;
    }
  }
  found.close = s.at();
  s.Take(')');
  s.SkipBlanks();
  if (!s.ok() || !s.End()) return std::nullopt;
  return found;
}

}  // namespace

std::optional<std::string> Field(std::string_view text, std::string_view name) {
  const std::optional<StructSpan> span = ReadStruct(text);
  if (!span) return std::nullopt;
  for (const FieldSpan& f : span->fields) {
    if (f.name == name) return std::string(text.substr(f.value_begin, f.value_end - f.value_begin));
  }
  return std::nullopt;
}

std::optional<std::string> SetField(std::string_view text, std::string_view name,
                                    std::string_view value) {
  const std::optional<StructSpan> span = ReadStruct(text);
  if (!span) return std::nullopt;
  for (const FieldSpan& f : span->fields) {
    if (f.name == name) {
      return std::string(text.substr(0, f.value_begin)) + std::string(value) +
             std::string(text.substr(f.value_end));
    }
  }
  // After the last field (its comma), one field a line as cosmic-config writes them.
  std::string added = std::string(name) + ": " + std::string(value) + ",";
  if (span->fields.empty()) {
    return std::string(text.substr(0, span->close)) + "\n    " + added + "\n" +
           std::string(text.substr(span->close));
  }
  const FieldSpan& last = span->fields.back();
  std::string head(text.substr(0, last.value_end));
  std::string tail(text.substr(last.value_end));
  if (last.comma) tail.erase(0, tail.find(',') + 1);
  return head + ",\n    " + added + tail;
}

std::optional<std::string> String(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::optional<std::vector<std::string>> Strings(std::string_view text) {
  Scanner s(text);
  s.SkipBlanks();
  if (!s.Take('[')) return std::nullopt;
  std::vector<std::string> strings;
  for (;;) {
    s.SkipBlanks();
    if (!s.ok()) return std::nullopt;
    if (s.Take(']')) break;
    if (s.Peek() != '"') return std::nullopt;
    const std::size_t begin = s.at() + 1;
    const std::size_t end = s.SkipValue();
    if (!s.ok() || end < begin + 1 || text[end - 1] != '"') return std::nullopt;
    std::string value;
    for (std::size_t i = begin; i + 1 < end; ++i) {
      if (text[i] != '\\') {
        value += text[i];
        continue;
      }
      const char e = text[++i];
      value += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == '0' ? '\0' : e;
    }
    strings.push_back(std::move(value));
    s.SkipBlanks();
    if (!s.Take(',')) {
      s.SkipBlanks();
      if (!s.Take(']')) return std::nullopt;
      break;
    }
  }
  s.SkipBlanks();
  if (!s.ok() || !s.End()) return std::nullopt;
  return strings;
}

}  // namespace desktops::ron
