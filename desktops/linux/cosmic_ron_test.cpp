#include "desktops/linux/cosmic_ron.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace desktops::ron {
namespace {

// cosmic-bg's own entry, as its package ships it.
constexpr char kEntry[] = R"r((
    output: "all",
    source: Path("/usr/share/backgrounds/cosmic/orion_nebula_nasa_heic0601a.jpg"),
    filter_by_theme: true,
    rotation_frequency: 3600,
    filter_method: Lanczos,
    scaling_mode: Zoom,
    sampling_method: Alphanumeric,
)
)r";

TEST(CosmicRon, SetFieldReplacesTheValueAndKeepsTheRest) {
  const std::optional<std::string> set = SetField(kEntry, "scaling_mode", "Fit((0.0, 0.0, 0.0))");
  ASSERT_TRUE(set);
  std::string expected = kEntry;
  expected.replace(expected.find("Zoom"), 4, "Fit((0.0, 0.0, 0.0))");
  EXPECT_EQ(*set, expected);
  EXPECT_EQ(Field(*set, "scaling_mode"), "Fit((0.0, 0.0, 0.0))");
  EXPECT_EQ(Field(*set, "rotation_frequency"), "3600");
  const std::optional<std::string> moved = SetField(*set, "source", R"r(Path("/a, b (c).bmp"))r");
  ASSERT_TRUE(moved);
  EXPECT_EQ(Field(*moved, "source"), R"r(Path("/a, b (c).bmp"))r");
  EXPECT_EQ(Field(*moved, "scaling_mode"), "Fit((0.0, 0.0, 0.0))");
}

TEST(CosmicRon, FieldsOfStructsWrittenOtherwise) {
  const struct {
    const char* text;
    const char* field;
    std::optional<std::string> value;
  } cases[] = {
      {R"r((output: "all", source: Path("/x"), scaling_mode: Stretch))r", "scaling_mode", "Stretch"},
      {R"r(Entry(output: "a", source: Path("/x"),))r", "source", R"r(Path("/x"))r"},
      {"// a comment\n( /* one */ output: \"a\" /* two */ , filter_by_theme: false )\n",
       "filter_by_theme", "false"},
      {R"r((source: Path("/a\"b)"), output: "x"))r", "output", R"r("x")r"},
      {R"r((source: Path(r#"/a"),b"#), output: "x"))r", "source", R"r(Path(r#"/a"),b"#))r"},
      {R"r((output: "all"))r", "source", std::nullopt},
      // No struct: a new entry is written in its place.
      {"", "output", std::nullopt},
      {"garbage", "output", std::nullopt},
      {"(output: )", "output", std::nullopt},
      {R"r((output: "all")r", "output", std::nullopt},
      {R"r((output: "all") trailing)r", "output", std::nullopt},
      {R"r((output: "all" source: Path("/x")))r", "output", std::nullopt},
      {"(output: \"all /* */", "output", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Field(c.text, c.field), c.value);
  }
}

TEST(CosmicRon, SetFieldAddsAMissingField) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"(\n    output: \"all\",\n)\n", "(\n    output: \"all\",\n    scaling_mode: Zoom,\n)\n"},
      {"(output: \"all\")", "(output: \"all\",\n    scaling_mode: Zoom,)"},
      {"()", "(\n    scaling_mode: Zoom,\n)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<std::string> set = SetField(c.text, "scaling_mode", "Zoom");
    ASSERT_TRUE(set);
    EXPECT_EQ(*set, c.expected);
    EXPECT_EQ(Field(*set, "scaling_mode"), "Zoom");
  }
  EXPECT_EQ(SetField("not ron", "scaling_mode", "Zoom"), std::nullopt);
}

TEST(CosmicRon, StringsAndListsOfThem) {
  EXPECT_EQ(String("/home/you/Solvane Wallpaper.bmp"), "\"/home/you/Solvane Wallpaper.bmp\"");
  EXPECT_EQ(String(R"r(/a"b\c)r"), R"r("/a\"b\\c")r");
  EXPECT_EQ(String("/a\nb"), std::nullopt);
  EXPECT_EQ(Strings(R"r(["DP-1", "HDMI-A-1"])r"), (std::vector<std::string>{"DP-1", "HDMI-A-1"}));
  EXPECT_EQ(Strings("[\n    \"a\\\"b\",\n]\n"), (std::vector<std::string>{"a\"b"}));
  EXPECT_EQ(Strings("[]"), std::vector<std::string>());
  for (const char* bad : {"", "[", "[1]", R"r(["a" "b"])r", R"r(["a"] x)r", "(\"a\")"}) {
    EXPECT_EQ(Strings(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace desktops::ron
