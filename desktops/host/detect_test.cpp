#include <gtest/gtest.h>

#include <map>
#include <string>

#include "desktops/linux/desktops.h"

namespace desktops {
namespace {

std::vector<Kind> DetectIn(const std::map<std::string, std::string>& env) {
  return Detect([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(Detect, OrderOfTheEnvironmentsNames) {
  using K = Kind;
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<Kind> kinds;
  } cases[] = {
      {{}, {}},
      {{{"DISPLAY", ":0"}}, {K::kXRoot}},
      {{{"DISPLAY", ""}}, {}},
      {{{"XDG_CURRENT_DESKTOP", "GNOME"}, {"DISPLAY", ":1"}}, {K::kGnome, K::kXRoot}},
      {{{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, {K::kGnome}},
      {{{"XDG_CURRENT_DESKTOP", "Budgie:GNOME"}}, {K::kGnome}},
      {{{"XDG_CURRENT_DESKTOP", "pantheon"}}, {K::kGnome}},
      {{{"XDG_CURRENT_DESKTOP", "Unity"}}, {K::kGnome}},
      {{{"XDG_CURRENT_DESKTOP", "X-Cinnamon"}}, {K::kCinnamon}},
      {{{"XDG_CURRENT_DESKTOP", "MATE"}}, {K::kMate}},
      {{{"XDG_CURRENT_DESKTOP", "xfce"}}, {K::kXfce}},
      {{{"XDG_CURRENT_DESKTOP", "KDE"}}, {K::kPlasma}},
      {{{"XDG_CURRENT_DESKTOP", "sway"}, {"SWAYSOCK", "/run/s"}}, {K::kSway}},
      {{{"XDG_CURRENT_DESKTOP", "LXQt"}, {"DISPLAY", ":0"}}, {K::kXRoot}},
      {{{"XDG_CURRENT_DESKTOP", "KDE:GNOME"}, {"DESKTOP_SESSION", "xfce"}},
       {K::kPlasma, K::kGnome, K::kXfce}},
      {{{"DESKTOP_SESSION", "gnome-xorg"}}, {K::kGnome}},
      {{{"DESKTOP_SESSION", "plasmawayland"}}, {K::kPlasma}},
      {{{"DESKTOP_SESSION", "cinnamon2d"}}, {K::kCinnamon}},
      {{{"DESKTOP_SESSION", "/usr/share/xsessions/mate"}}, {K::kMate}},
      {{{"DESKTOP_SESSION", "openbox"}, {"SWAYSOCK", "/run/s"}, {"DISPLAY", ":0"}},
       {K::kSway, K::kXRoot}},
      {{{"XDG_CURRENT_DESKTOP", ":GNOME::"}}, {K::kGnome}},
      // Whole words of DESKTOP_SESSION only.
      {{{"DESKTOP_SESSION", "Lubuntu"}, {"XDG_CURRENT_DESKTOP", "LXQt"}}, {}},
      {{{"DESKTOP_SESSION", "ultimate-xfce"}}, {K::kXfce}},
      {{{"DESKTOP_SESSION", "xubuntu"}}, {K::kXfce}},
      {{{"DESKTOP_SESSION", "ubuntu-wayland"}}, {K::kGnome}},
      {{{"DESKTOP_SESSION", "plasmax11"}}, {K::kPlasma}},
      {{{"DESKTOP_SESSION", "MATE"}}, {K::kMate}},
      {{{"DESKTOP_SESSION", "gnomish"}}, {}},
      {{{"DESKTOP_SESSION", "swayfx"}}, {}},
      // The wlroots compositors without a wallpaper of their own.
      {{{"XDG_CURRENT_DESKTOP", "Hyprland"}, {"WAYLAND_DISPLAY", "wayland-1"}}, {K::kSwaybg}},
      {{{"XDG_CURRENT_DESKTOP", "river"}}, {K::kSwaybg}},
      {{{"XDG_CURRENT_DESKTOP", "labwc:wlroots"}, {"DISPLAY", ":0"}}, {K::kSwaybg, K::kXRoot}},
      {{{"XDG_CURRENT_DESKTOP", "niri"}}, {K::kSwaybg}},
      {{{"XDG_CURRENT_DESKTOP", "wayfire"}}, {K::kSwaybg}},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, {K::kSwaybg, K::kXRoot}},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"SWAYSOCK", "/run/s"}}, {K::kSway}},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, {K::kGnome}},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DESKTOP_SESSION", "plasma"}}, {K::kPlasma}},
      {{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}}, {K::kXRoot}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& [k, v] : c.env) trace += k + "=" + v + " ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(DetectIn(c.env), c.kinds);
  }
}

}  // namespace
}  // namespace desktops
