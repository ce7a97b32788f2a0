// The registry accessor: a key of HKEY_CURRENT_USER opened by path, text values written into
// it, the key closed again. A write while no key is open fails like a refused one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace desktop {

class TRegistry {
 public:
  // Root HKEY_CURRENT_USER, access KEY_ALL_ACCESS. Writes are lazy: closing a key does not
  // flush it.
  explicit TRegistry(platform::Registry& registry);
  ~TRegistry();  // closes the key if one is still open
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Opens an existing key; a leading "\" names it from the root. Never creates one. On
  // failure no key is current.
  bool OpenKey(std::string_view key);
  // Sets name to value as REG_SZ: its bytes and one NUL. Raises ERegistryException naming
  // the value when no key is current or the write is refused.
  void WriteString(std::string_view name, const std::string& value);
  void CloseKey();

  bool HasCurrentKey() const { return current_ != nullptr; }

 private:
  platform::Registry& registry_;
  std::uint32_t access_ = platform::kKeyAllAccess;
  std::unique_ptr<platform::RegistryKey> current_;
};

}  // namespace desktop
