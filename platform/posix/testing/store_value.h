// A value of a registry store file as importing the file would give it, for the tests.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "formats/reg_text.h"

namespace platform::posix::testing {

// Nothing when the file is missing or is no registry file.
inline std::optional<formats::regtext::Value> StoreValue(const std::string& path,
                                                         std::string_view sub_key,
                                                         std::string_view name) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  auto file = formats::regtext::RegFile::Parse(text.str());
  if (!file) return std::nullopt;
  return file->Find(sub_key, name);
}

}  // namespace platform::posix::testing
