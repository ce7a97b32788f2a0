/*
 * Works out from environment variables which desktops a session may be running, and makes the
 * object that handles each kind. Detect builds a list without duplicates whose order is the order
 * of trying: names from XDG_CURRENT_DESKTOP, then a guess from DESKTOP_SESSION, then the sway
 * socket and the X display. Make turns one entry of that list into its Way.
 */
#include <algorithm>
#include <string_view>

#include "formats/ascii.h"
#include "platform/posix/desktops/desktops.h"

namespace platform::posix::desktops {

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
    {"sway", Kind::kSway},
};

// DESKTOP_SESSION names a session file: "gnome-xorg", "plasmawayland", "xfce", "cinnamon2d"...
// A part of it names the desktop.
struct Part {
  std::string_view part;
  Kind kind;
};
// The first part found wins, so order matters: "ubuntu-mate" holds both "mate" and "ubuntu" and
// gives kMate.
constexpr Part kSessionParts[] = {
    {"cinnamon", Kind::kCinnamon}, {"mate", Kind::kMate},    {"xfce", Kind::kXfce},
    {"plasma", Kind::kPlasma},     {"kde", Kind::kPlasma},   {"sway", Kind::kSway},
    {"gnome", Kind::kGnome},       {"ubuntu", Kind::kGnome}, {"budgie", Kind::kGnome},
    {"pantheon", Kind::kGnome},
};

bool Set(const char* value) { return value != nullptr && value[0] != '\0'; }

// A kind found again keeps its earlier place: "ubuntu:GNOME" gives kGnome once.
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
      // Without a colon, substr takes all that is left. An empty token, as in "a::b", matches no
      // name.
      const std::string_view token = rest.substr(0, colon);
      for (const Name& n : kCurrentDesktops) {
        if (formats::AsciiEqualsIgnoringCase(token, n.name)) Add(kinds, n.kind);
      }
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  if (const char* session = getenv("DESKTOP_SESSION"); Set(session)) {
    // The parts are in lower case and find is case-sensitive.
    const std::string lower = formats::AsciiLower(session);
    for (const Part& p : kSessionParts) {
      if (lower.find(p.part) != std::string::npos) {
        Add(kinds, p.kind);
        break;
      }
    }
  }
  if (Set(getenv("SWAYSOCK"))) Add(kinds, Kind::kSway);
  // Added last, so plain X drawing is tried only after every named desktop.
  if (Set(getenv("DISPLAY"))) Add(kinds, Kind::kXRoot);
  return kinds;
}

std::unique_ptr<Way> Make(Kind kind) {
  switch (kind) {
    case Kind::kGnome:
      return NewGnome();
    case Kind::kCinnamon:
      return NewCinnamon();
    case Kind::kMate:
      return NewMate();
    case Kind::kXfce:
      return NewXfce();
    case Kind::kPlasma:
      return NewPlasma();
    case Kind::kSway:
      return NewSway();
    case Kind::kXRoot:
      return NewXRoot();
  }
  // Reached only by a value outside the enumeration; callers must check for null.
  return nullptr;
}

}  // namespace platform::posix::desktops
