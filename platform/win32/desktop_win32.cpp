// The desktop settings: HKEY_CURRENT_USER\Control Panel\Desktop.
#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/win32/win32.h"

namespace platform::win32 {

namespace {

class Win32DesktopSettings : public DesktopSettings {
 public:
  explicit Win32DesktopSettings(HKEY key) : key_(key) {}
  ~Win32DesktopSettings() override { RegCloseKey(key_); }
  Win32DesktopSettings(const Win32DesktopSettings&) = delete;
  Win32DesktopSettings& operator=(const Win32DesktopSettings&) = delete;

  Status SetText(std::string_view name, std::string_view value) override {
    // REG_SZ data holds its terminating NUL.
    const std::string text(value);
    LONG rc = RegSetValueExA(key_, std::string(name).c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1));
    if (rc != ERROR_SUCCESS) return ErrorStatus(static_cast<std::uint32_t>(rc));
    return Status();
  }

 private:
  HKEY key_;
};

class Win32Desktop : public Desktop {
 public:
  Status OpenSettings(std::unique_ptr<DesktopSettings>* settings) override {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_ALL_ACCESS, &key);
    if (rc != ERROR_SUCCESS) return ErrorStatus(static_cast<std::uint32_t>(rc));
    *settings = std::make_unique<Win32DesktopSettings>(key);
    return Status();
  }
};

}  // namespace

std::unique_ptr<Desktop> MakeDesktop() { return std::make_unique<Win32Desktop>(); }

}  // namespace platform::win32
