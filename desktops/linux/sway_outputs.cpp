// GET_OUTPUTS' reply read: the little of JSON it needs, without OS calls of its own.
#include "desktops/linux/sway_outputs.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layout/layout.h"

namespace desktops {

namespace {

// The little of JSON that GET_OUTPUTS' reply needs: a value parsed whole, with every kind of
// value read (and the ones not needed dropped), nesting bounded.
struct Json {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  // An object's members: keys[i] names values[i] (a vector of pairs would need Json whole).
  std::vector<std::string> keys;
  std::vector<Json> values;

  const Json* Member(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) return &values[i];
    }
    return nullptr;
  }
};

class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  // The one value that the whole text holds; nullopt for anything else.
  std::optional<Json> Parse() {
    Json value;
    if (!Value(value, 0)) return std::nullopt;
    SkipBlanks();
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  static constexpr int kMaxDepth = 32;

  void SkipBlanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool Take(char c) {
    SkipBlanks();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool Value(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    SkipBlanks();
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{':
        out.type = Json::Type::kObject;
        ++at_;
        if (Take('}')) return true;
        do {
          SkipBlanks();
          std::string key;
          if (!String(key) || !Take(':')) return false;
          Json member;
          if (!Value(member, depth + 1)) return false;
          out.keys.push_back(std::move(key));
          out.values.push_back(std::move(member));
        } while (Take(','));
        return Take('}');
      case '[':
        out.type = Json::Type::kArray;
        ++at_;
        if (Take(']')) return true;
        do {
          Json item;
          if (!Value(item, depth + 1)) return false;
          out.items.push_back(std::move(item));
        } while (Take(','));
        return Take(']');
      case '"':
        out.type = Json::Type::kString;
        return String(out.text);
      case 't':
        out.type = Json::Type::kBool;
        out.boolean = true;
        return Word("true");
      case 'f':
        out.type = Json::Type::kBool;
        return Word("false");
      case 'n':
        return Word("null");
      default:
        out.type = Json::Type::kNumber;
        return Number(out.number);
    }
  }

  bool Number(double& out) {
    const std::size_t start = at_;
    while (at_ < text_.size() &&
           (std::string_view("+-.eE").find(text_[at_]) != std::string_view::npos ||
            (text_[at_] >= '0' && text_[at_] <= '9'))) {
      ++at_;
    }
    if (at_ == start) return false;
    // from_chars, unlike strtod, reads the same whatever the locale.
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    const auto [end, error] = std::from_chars(first, last, out);
    return error == std::errc() && end == last;
  }

  static void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  bool Hex4(std::uint32_t& out) {
    if (text_.size() - at_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  bool String(std::string& out) {
    if (at_ >= text_.size() || text_[at_] != '"') return false;
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t c1 = 0;
          if (!Hex4(c1)) return false;
          // A surrogate pair is one character; a lone half stands for U+FFFD.
          if (c1 >= 0xD800 && c1 < 0xDC00 && Word("\\u")) {
            std::uint32_t c2 = 0;
            if (!Hex4(c2)) return false;
            c1 = c2 >= 0xDC00 && c2 < 0xE000 ? 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00)
                                             : 0xFFFD;
          } else if (c1 >= 0xD800 && c1 < 0xE000) {
            c1 = 0xFFFD;
          }
          AppendUtf8(out, c1);
          break;
        }
        default:
          out += e;  // '"', '\\' and '/' stand for themselves
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// An integer member of a rectangle object; nullopt when it is missing or out of range.
std::optional<int> IntMember(const Json& object, std::string_view key) {
  const Json* value = object.Member(key);
  if (value == nullptr || value->type != Json::Type::kNumber ||
      value->number < -layout::kMaxCoordinate || value->number > layout::kMaxCoordinate) {
    return std::nullopt;
  }
  return static_cast<int>(value->number);
}

}  // namespace

std::optional<std::vector<Monitor>> ParseSwayOutputs(std::string_view reply) {
  const std::optional<Json> outputs = JsonParser(reply).Parse();
  if (!outputs || outputs->type != Json::Type::kArray) return std::nullopt;
  std::vector<Monitor> monitors;
  for (const Json& output : outputs->items) {
    if (output.type != Json::Type::kObject) return std::nullopt;
    const Json* active = output.Member("active");
    if (active == nullptr || active->type != Json::Type::kBool || !active->boolean) continue;
    const Json* name = output.Member("name");
    const Json* rect = output.Member("rect");
    if (name == nullptr || name->type != Json::Type::kString || rect == nullptr ||
        rect->type != Json::Type::kObject) {
      return std::nullopt;
    }
    Monitor m;
    m.name = name->text;
    const auto x = IntMember(*rect, "x"), y = IntMember(*rect, "y");
    const auto width = IntMember(*rect, "width"), height = IntMember(*rect, "height");
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
    m.rect = {*x, *y, *width, *height};
    monitors.push_back(std::move(m));
  }
  return monitors;
}

}  // namespace desktops
