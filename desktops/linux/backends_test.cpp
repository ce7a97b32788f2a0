#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "desktops/linux/backends.h"

namespace desktops {
namespace {

// The names of the backends that apply, in order.
std::vector<std::string_view> DetectIn(const std::map<std::string, std::string>& env) {
  std::vector<std::string_view> names;
  for (const Backend* backend : Detect([&](const char* name) -> const char* {
         auto it = env.find(name);
         return it == env.end() ? nullptr : it->second.c_str();
       })) {
    names.push_back(backend->name);
  }
  return names;
}

TEST(Detect, OrderOfTheEnvironmentsNames) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string_view> kinds;
  } cases[] = {
      {{}, {}},
      {{{"DISPLAY", ":0"}}, {"x-root"}},
      {{{"DISPLAY", ""}}, {}},
      {{{"XDG_CURRENT_DESKTOP", "GNOME"}, {"DISPLAY", ":1"}}, {"gnome", "x-root"}},
      {{{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, {"gnome"}},
      {{{"XDG_CURRENT_DESKTOP", "Budgie:GNOME"}}, {"gnome"}},
      {{{"XDG_CURRENT_DESKTOP", "pantheon"}}, {"gnome"}},
      {{{"XDG_CURRENT_DESKTOP", "Unity"}}, {"gnome"}},
      {{{"XDG_CURRENT_DESKTOP", "X-Cinnamon"}}, {"cinnamon"}},
      {{{"XDG_CURRENT_DESKTOP", "MATE"}}, {"mate"}},
      {{{"XDG_CURRENT_DESKTOP", "xfce"}}, {"xfce"}},
      {{{"XDG_CURRENT_DESKTOP", "KDE"}}, {"plasma"}},
      {{{"XDG_CURRENT_DESKTOP", "sway"}, {"SWAYSOCK", "/run/s"}}, {"sway"}},
      {{{"XDG_CURRENT_DESKTOP", "LXQt"}, {"DISPLAY", ":0"}}, {"lxqt", "x-root"}},
      {{{"XDG_CURRENT_DESKTOP", "LXDE"}}, {"lxde"}},
      {{{"XDG_CURRENT_DESKTOP", "COSMIC"}, {"WAYLAND_DISPLAY", "wayland-1"}}, {"cosmic"}},
      {{{"XDG_CURRENT_DESKTOP", "KDE:GNOME"}, {"DESKTOP_SESSION", "xfce"}},
       {"plasma", "gnome", "xfce"}},
      {{{"DESKTOP_SESSION", "gnome-xorg"}}, {"gnome"}},
      {{{"DESKTOP_SESSION", "plasmawayland"}}, {"plasma"}},
      {{{"DESKTOP_SESSION", "cinnamon2d"}}, {"cinnamon"}},
      {{{"DESKTOP_SESSION", "/usr/share/xsessions/mate"}}, {"mate"}},
      {{{"DESKTOP_SESSION", "openbox"}, {"SWAYSOCK", "/run/s"}, {"DISPLAY", ":0"}},
       {"sway", "x-root"}},
      {{{"XDG_CURRENT_DESKTOP", ":GNOME::"}}, {"gnome"}},
      // Whole words of DESKTOP_SESSION only: Lubuntu's session is LXQt's, and holds no "ubuntu".
      {{{"DESKTOP_SESSION", "Lubuntu"}, {"XDG_CURRENT_DESKTOP", "LXQt"}}, {"lxqt"}},
      {{{"DESKTOP_SESSION", "Lubuntu"}}, {"lxqt"}},
      {{{"DESKTOP_SESSION", "lxqt"}}, {"lxqt"}},
      {{{"DESKTOP_SESSION", "LXDE"}}, {"lxde"}},
      {{{"DESKTOP_SESSION", "LXDE-pi-x"}, {"DISPLAY", ":0"}}, {"lxde", "x-root"}},
      {{{"DESKTOP_SESSION", "cosmic"}}, {"cosmic"}},
      {{{"DESKTOP_SESSION", "ultimate-xfce"}}, {"xfce"}},
      {{{"DESKTOP_SESSION", "xubuntu"}}, {"xfce"}},
      {{{"DESKTOP_SESSION", "ubuntu-wayland"}}, {"gnome"}},
      {{{"DESKTOP_SESSION", "plasmax11"}}, {"plasma"}},
      {{{"DESKTOP_SESSION", "MATE"}}, {"mate"}},
      {{{"DESKTOP_SESSION", "gnomish"}}, {}},
      {{{"DESKTOP_SESSION", "swayfx"}}, {}},
      // The wlroots compositors without a wallpaper of their own.
      {{{"XDG_CURRENT_DESKTOP", "Hyprland"}, {"WAYLAND_DISPLAY", "wayland-1"}}, {"swaybg"}},
      {{{"XDG_CURRENT_DESKTOP", "river"}}, {"swaybg"}},
      // Raspberry Pi OS runs pcmanfm's desktop on labwc and wayfire: asked first, it gives way
      // where pcmanfm does not run.
      {{{"XDG_CURRENT_DESKTOP", "labwc:wlroots"}, {"DISPLAY", ":0"}},
       {"lxde", "swaybg", "x-root"}},
      {{{"XDG_CURRENT_DESKTOP", "labwc:wlroots"}, {"DESKTOP_SESSION", "LXDE-pi-labwc"}},
       {"lxde", "swaybg"}},
      {{{"XDG_CURRENT_DESKTOP", "niri"}}, {"swaybg"}},
      {{{"XDG_CURRENT_DESKTOP", "wayfire"}}, {"lxde", "swaybg"}},
      {{{"XDG_CURRENT_DESKTOP", "wayfire"}, {"DESKTOP_SESSION", "LXDE-pi-wayfire"}},
       {"lxde", "swaybg"}},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, {"swaybg", "x-root"}},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"SWAYSOCK", "/run/s"}}, {"sway"}},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, {"gnome"}},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DESKTOP_SESSION", "plasma"}}, {"plasma"}},
      {{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}}, {"x-root"}},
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
