// What the GSettings desktops' tests share: the settings read back with the desktop's own
// tool.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/desktops/session.h"

namespace desktops {

// A key's value as `gsettings get` prints it ("'centered'").
inline std::string SettingOf(Session& s, const std::string& schema, const std::string& key) {
  e2e::Result r = s.Run({"gsettings", "get", schema, key});
  if (r.exit_code != 0) return "(gsettings failed: " + r.err + ")";
  while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
  return r.out;
}

inline std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace desktops
