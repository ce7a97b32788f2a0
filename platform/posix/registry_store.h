// The current user's registry on POSIX: one text file per user,
// ${XDG_CONFIG_HOME:-$HOME/.config}/solvane/registry.reg, in the format of regedit's exports
// (formats/reg_text.h), so that it can be imported into Windows or Wine as it is.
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

#include "formats/reg_text.h"
#include "platform/platform.h"

namespace platform::posix {

// The key of the desktop settings.
inline constexpr std::string_view kDesktopKey = "Control Panel\\Desktop";

// The store file's path; "" when the user has no home folder to keep it in.
std::string RegistryStorePath();

class RegistryStore {
 public:
  explicit RegistryStore(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  // Whether the key exists in the store as it is now, and if not, why not. Key paths are
  // relative to the root: no leading "\" and no empty names between separators.
  Status FindKey(std::string_view sub_key) const;
  struct Item {
    std::string_view name;
    std::uint32_t type;
    std::span<const std::uint8_t> data;
  };
  // Reads the file, sets the values in order and replaces the file once, atomically and
  // durably: all of them are stored or none. Writers take turns, so that two processes writing
  // at once cannot lose each other's values.
  Status Write(std::string_view sub_key, std::span<const Item> items) const;
  Status Write(std::string_view sub_key, std::string_view name, std::uint32_t type,
               std::span<const std::uint8_t> data) const {
    const Item item{name, type, data};
    return Write(sub_key, std::span(&item, 1));
  }

 private:
  // The store as it is now: the file's content, or a new profile's when there is no file.
  std::optional<formats::regtext::RegFile> LoadFile(Status& status) const;
  // "registry store <path>" and what is wrong with it: the failure of a desktop value names
  // the value, so the reason names the file.
  Status Refused(std::string_view what) const;
  Status Refused(const Status& status) const;

  std::string path_;
};

}  // namespace platform::posix
