// fake_desktop_wallpaper.dll: the tests' desktop wallpaper object as an in-process COM server,
// for whole runs of solvane.exe under Wine, which has no such object of its own. A test
// registers it for CLSID_DesktopWallpaper under HKEY_CURRENT_USER\Software\Classes; the
// program's process takes from its environment
//   SOLVANE_FAKE_MONITORS  the monitors, "path|left|top|right|bottom" separated by ";"
//   SOLVANE_FAKE_WALLPAPER_LOG  the file that gets a line for each call that sets something.
#define _WIN32_WINNT 0x0602
#include <windows.h>
// windows.h first: the COM headers build on it.
#include <shobjidl.h>

#include <string>
#include <vector>

#include "desktops/windows/testing/fake_desktop_wallpaper.h"

namespace {

namespace wt = desktops::testing;

std::wstring Environment(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD length = GetEnvironmentVariableW(name, value, 32768);
  return length == 0 || length >= 32768 ? std::wstring() : std::wstring(value, length);
}

std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> parts;
  std::size_t at = 0;
  while (at <= text.size() && !text.empty()) {
    std::size_t end = text.find(separator, at);
    if (end == std::wstring::npos) end = text.size();
    parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

std::vector<wt::FakeMonitor> MonitorsFromEnvironment() {
  std::vector<wt::FakeMonitor> monitors;
  for (const std::wstring& entry : Split(Environment(L"SOLVANE_FAKE_MONITORS"), L';')) {
    const std::vector<std::wstring> fields = Split(entry, L'|');
    if (fields.size() != 5) continue;
    monitors.push_back({fields[0], std::stol(fields[1]), std::stol(fields[2]), std::stol(fields[3]),
                        std::stol(fields[4])});
  }
  return monitors;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  *out = nullptr;
  if (clsid != CLSID_DesktopWallpaper) return CLASS_E_CLASSNOTAVAILABLE;
  static auto* const factory = static_cast<IClassFactory*>(wt::ServedClassFactory(
      MonitorsFromEnvironment(), Environment(L"SOLVANE_FAKE_WALLPAPER_LOG")));
  return factory->QueryInterface(iid, out);
}

// Kept loaded: its object lives as long as the process.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }
