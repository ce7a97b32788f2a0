#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "desktops/linux/desktops.h"
#include "formats/ascii.h"

namespace desktops {

namespace {

// The names desktops give themselves in XDG_CURRENT_DESKTOP, compared without case.
struct Name {
  std::string_view name;
  Kind kind;
};
constexpr Name kCurrentDesktops[] = {
    {"gnome", Kind::kGnome},  {"gnome-classic", Kind::kGnome}, {"gnome-flashback", Kind::kGnome},
    {"unity", Kind::kGnome},  {"budgie", Kind::kGnome},        {"pantheon", Kind::kGnome},
    {"ubuntu", Kind::kGnome}, {"x-cinnamon", Kind::kCinnamon}, {"cinnamon", Kind::kCinnamon},
    {"mate", Kind::kMate},    {"xfce", Kind::kXfce},           {"kde", Kind::kPlasma},
    {"sway", Kind::kSway},    {"hyprland", Kind::kSwaybg},     {"river", Kind::kSwaybg},
    {"labwc", Kind::kSwaybg}, {"niri", Kind::kSwaybg},         {"wayfire", Kind::kSwaybg},
};

// DESKTOP_SESSION names a session file: "gnome-xorg", "plasmawayland", "xfce", "cinnamon2d",
// "/usr/share/xsessions/mate"... One of its words (runs of ASCII letters and digits) is the
// desktop's name or one of its session names; a part of a word is not ("Lubuntu" is LXQt's,
// "ultimate-xfce" XFCE's).
struct SessionWord {
  std::string_view word;
  Kind kind;
};
constexpr SessionWord kSessionWords[] = {
    {"cinnamon", Kind::kCinnamon},
    {"cinnamon2d", Kind::kCinnamon},
    {"mate", Kind::kMate},
    {"xfce", Kind::kXfce},
    {"xfce4", Kind::kXfce},
    {"plasma", Kind::kPlasma},
    {"plasmawayland", Kind::kPlasma},
    {"plasmax11", Kind::kPlasma},
    {"kde", Kind::kPlasma},
    {"xubuntu", Kind::kXfce},
    {"sway", Kind::kSway},
    {"gnome", Kind::kGnome},
    {"ubuntu", Kind::kGnome},
    {"budgie", Kind::kGnome},
    {"pantheon", Kind::kGnome},
};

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

void Add(std::vector<Kind>& kinds, Kind kind) {
  if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
}

}  // namespace

std::vector<Kind> Detect(const Getenv& getenv) {
  std::vector<Kind> kinds;
  if (const char* current = getenv("XDG_CURRENT_DESKTOP"); Set(current)) {
    std::string_view rest = current;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view token = rest.substr(0, colon);
      for (const Name& n : kCurrentDesktops) {
        if (formats::AsciiEqualsIgnoringCase(token, n.name)) Add(kinds, n.kind);
      }
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  if (const char* session = getenv("DESKTOP_SESSION"); Set(session)) {
    const std::vector<std::string> words = WordsOf(session);
    for (const SessionWord& w : kSessionWords) {
      if (std::find(words.begin(), words.end(), w.word) != words.end()) {
        Add(kinds, w.kind);
        break;
      }
    }
  }
  if (Set(getenv("SWAYSOCK"))) {
    Add(kinds, Kind::kSway);
  } else if (kinds.empty() && Set(getenv("WAYLAND_DISPLAY"))) {
    // Another Wayland compositor, which names no desktop: the layer shell is the likely way.
    Add(kinds, Kind::kSwaybg);
  }
  if (Set(getenv("DISPLAY"))) Add(kinds, Kind::kXRoot);
  return kinds;
}

}  // namespace desktops
