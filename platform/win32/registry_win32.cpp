// The registry through RegOpenKeyExA / RegSetValueExA / RegCloseKey.
#include <windows.h>

#include "platform/win32/win32.h"

namespace platform::win32 {

namespace {

// Owns the open key; copying is barred because two owners would close the same handle twice.
class Win32RegistryKey : public RegistryKey {
 public:
  explicit Win32RegistryKey(HKEY key) : key_(key) {}
  ~Win32RegistryKey() override { RegCloseKey(key_); }
  Win32RegistryKey(const Win32RegistryKey&) = delete;
  Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

  // Returns the system's own code, ERROR_SUCCESS (0) when stored. The data goes out byte for byte,
  // so for REG_SZ the caller's span must already include the terminating NUL.
  long SetValue(std::string_view name, std::uint32_t type,
                std::span<const std::uint8_t> data) override {
    return RegSetValueExA(key_, std::string(name).c_str(), 0, type, data.data(),
                          static_cast<DWORD>(data.size()));
  }

 private:
  HKEY key_;
};

}  // namespace

std::unique_ptr<RegistryKey> Win32Registry::OpenCurrentUserKey(std::string_view sub_key,
                                                               std::uint32_t access) {
  HKEY key = nullptr;
  // A failed open yields only null, without the error code. SetValue later needs KEY_SET_VALUE
  // within access.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, std::string(sub_key).c_str(), 0, access, &key) !=
      ERROR_SUCCESS) {
    return nullptr;
  }
  return std::make_unique<Win32RegistryKey>(key);
}

}  // namespace platform::win32
