#include "settings/settings.h"

#include <gtest/gtest.h>

namespace settings {
namespace {

TEST(ParseInteger, Values) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"1", 1},
      {"  -1", -1},
      {"+7", 7},
      {"0x10", 16},
      {"$1f", 31},
      {"X1F", 31},
      {"$FFFFFFFF", -1},
      {"0x80000000", INT32_MIN},
      {"$000000000001", 1},
      {"-2147483648", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$123456789", std::nullopt},
      {"1 ", std::nullopt},
      {" ", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+$1", std::nullopt},
      {"-0x1", std::nullopt},
      {"0x", std::nullopt},
      {"0xg", std::nullopt},
      {"\t1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseInteger(c.text), c.value);
  }
}

}  // namespace
}  // namespace settings
