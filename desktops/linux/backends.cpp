#include "desktops/linux/backends.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "formats/ascii.h"

namespace desktops {

namespace {

std::vector<const Backend*>& Table() {
  static std::vector<const Backend*> table;
  return table;
}

bool IsWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The words of text, lower-cased.
std::vector<std::string> WordsOf(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !IsWordCharacter(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && IsWordCharacter(text[i])) ++i;
    if (i > start) words.push_back(formats::AsciiLower(text.substr(start, i - start)));
  }
  return words;
}

bool Set(const char* value) { return value != nullptr && value[0] != '\0'; }

void Add(std::vector<const Backend*>& found, const Backend* backend) {
  if (std::find(found.begin(), found.end(), backend) == found.end()) found.push_back(backend);
}

}  // namespace

BackendRegistration::BackendRegistration(const Backend& backend) {
  std::vector<const Backend*>& table = Table();
  // By rank, as the files' registrations run in no order of their own.
  table.insert(
      std::upper_bound(table.begin(), table.end(), &backend,
                       [](const Backend* a, const Backend* b) { return a->rank < b->rank; }),
      &backend);
}

std::vector<const Backend*> Backends() { return Table(); }

std::vector<const Backend*> Detect(const Getenv& getenv) {
  std::vector<const Backend*> found;
  if (const char* current = getenv("XDG_CURRENT_DESKTOP"); Set(current)) {
    std::string_view rest = current;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view token = rest.substr(0, colon);
      for (const Backend* backend : Table()) {
        for (std::string_view name : backend->current_desktops) {
          if (formats::AsciiEqualsIgnoringCase(token, name)) Add(found, backend);
        }
      }
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  if (const char* session = getenv("DESKTOP_SESSION"); Set(session)) {
    const std::vector<std::string> words = WordsOf(session);
    const auto named = [&](const Backend* backend) {
      return std::any_of(backend->session_words.begin(), backend->session_words.end(),
                         [&](std::string_view word) {
                           return std::find(words.begin(), words.end(), word) != words.end();
                         });
    };
    if (auto it = std::find_if(Table().begin(), Table().end(), named); it != Table().end()) {
      Add(found, *it);
    }
  }
  for (const Backend* backend : Table()) {
    if (backend->fallback == Backend::Fallback::kNone || !Set(getenv(backend->variable))) continue;
    if (backend->fallback == Backend::Fallback::kWhereSet || found.empty()) Add(found, backend);
  }
  return found;
}

}  // namespace desktops
