// The current user's registry on POSIX: one text file per user,
// ${XDG_CONFIG_HOME:-$HOME/.config}/solvane/registry.reg, in the format of regedit's exports
// (reg_text.h), so that it can be imported into Windows or Wine as it is.
//
// A profile without the file holds the key "Control Panel\Desktop", as every Windows profile
// does; the first write creates the folder and the file. A file that is not a registry file
// this code understands is left alone: keys cannot be opened in it and writes fail.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/posix/reg_text.h"

namespace platform::posix {

// Win32 error codes that value writes report.
inline constexpr long kErrorAccessDenied = 5;       // the file or its folder is read-only
inline constexpr long kErrorInvalidParameter = 87;  // a name that no line can hold
inline constexpr long kErrorBadDb = 1009;           // the file is corrupt or foreign
inline constexpr long kErrorIoFailed = 1016;        // reading or writing the file failed
inline constexpr long kErrorKeyDeleted = 1018;      // the key is no longer in the file

// The store file's path; "" when the user has no home folder to keep it in.
std::string RegistryStorePath();

class RegistryStore {
 public:
  explicit RegistryStore(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  bool KeyExists(std::string_view sub_key) const;
  std::optional<regtext::Value> Read(std::string_view sub_key, std::string_view name) const;
  // Reads the file, sets the value and replaces the file atomically; writers take turns, so
  // that two processes writing at once cannot lose each other's values. 0 or an error code.
  long Write(std::string_view sub_key, std::string_view name, std::uint32_t type,
             std::span<const std::uint8_t> data) const;

 private:
  std::string path_;
};

}  // namespace platform::posix
