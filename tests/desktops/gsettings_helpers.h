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

// A 2:1 picture on the 4:3 screen run in fill, fit and stretch: each recorded as its
// picture-options and seen on the screen, where the desktop's own drawing may cover up to
// allowed of the points looked at.
inline void ExpectWideStylesShown(Session& s, const std::string& schema, int allowed) {
  const struct {
    const char* style;
    const char* options;
  } cases[] = {{"fill", "'zoom'"}, {"fit", "'scaled'"}, {"stretch", "'stretched'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    ASSERT_TRUE(Quiet(s.RunSolvaneStyled(c.style)));
    EXPECT_EQ(SettingOf(s, schema, "picture-options"), c.options);
    std::string why;
    EXPECT_TRUE(s.WaitForWide(c.style, &why, allowed)) << why;
  }
}

}  // namespace desktops
