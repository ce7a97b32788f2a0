// The running desktop on Windows: the wallpaper shown through SystemParametersInfoA (the
// registry values the run has written say how), a picture for each monitor through Windows 8's
// IDesktopWallpaper.
//
// IDesktopWallpaper is declared from this version on. Its class is looked up at run time, so
// the program still starts where it is missing.
#define _WIN32_WINNT 0x0602
#include <windows.h>
// windows.h first: the COM headers build on it.
#include <shobjidl.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktops/windows/desktop_windows.h"

namespace desktops {

namespace {

// The text in wide characters, converted from code_page as the system's own "A" functions do,
// so that an ANSI path names the very file they wrote.
std::wstring Wide(const std::string& text, UINT code_page) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), length);
  return wide;
}

// A monitor's device path as a Monitor's name: UTF-8, which gives the same path back.
std::string Utf8(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
  narrow.pop_back();  // its NUL
  return narrow;
}

// The position of a picture for each monitor. Spanned, Windows would lay one of them over all
// monitors; each fills its own instead.
DESKTOP_WALLPAPER_POSITION PositionFor(Placement placement) {
  switch (placement) {
    case Placement::kCentre:
      return DWPOS_CENTER;
    case Placement::kTile:
      return DWPOS_TILE;
    case Placement::kStretch:
      return DWPOS_STRETCH;
    case Placement::kFit:
      return DWPOS_FIT;
    case Placement::kFill:
    case Placement::kSpan:
      return DWPOS_FILL;
  }
  return DWPOS_CENTER;
}

struct Releaser {
  void operator()(IUnknown* object) const { object->Release(); }
};
struct TaskMemoryFree {
  void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

// COM on the calling thread while it lives. A thread that already runs COM in the other
// threading model may still use it, but must not uninitialise it.
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

// Runs use(wallpaper) on the system's desktop wallpaper object and returns what it returns;
// false where there is none (before Windows 8, Wine).
template <typename Use>
bool WithDesktopWallpaper(Use use) {
  ComApartment com;
  if (!com.usable()) return false;
  IDesktopWallpaper* created = nullptr;
  if (FAILED(CoCreateInstance(CLSID_DesktopWallpaper, nullptr, CLSCTX_ALL, IID_IDesktopWallpaper,
                              reinterpret_cast<void**>(&created))) ||
      created == nullptr) {
    return false;
  }
  const std::unique_ptr<IDesktopWallpaper, Releaser> wallpaper(created);
  return use(*wallpaper);
}

class WindowsDesktop : public Desktop {
 public:
  // Windows keeps its wallpaper in the desktop settings themselves, written just before.
  bool RecordWallpaper(const std::string&, Placement) override { return true; }

  // Windows reads the layout from the values the run has just written.
  bool ShowWallpaper(const std::string& path, Placement) override {
    // The call takes a writable buffer; the path is handed over as a copy of its own.
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    return SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, buffer.data(), SPIF_SENDWININICHANGE) !=
           FALSE;
  }

  // The monitors IDesktopWallpaper knows and that are attached now, by their device paths.
  MonitorLayout Monitors() override {
    MonitorLayout layout;
    WithDesktopWallpaper([&layout](IDesktopWallpaper& wallpaper) {
      UINT count = 0;
      if (FAILED(wallpaper.GetMonitorDevicePathCount(&count))) return false;
      for (UINT i = 0; i < count; ++i) {
        wchar_t* path = nullptr;
        if (FAILED(wallpaper.GetMonitorDevicePathAt(i, &path)) || path == nullptr) continue;
        const std::unique_ptr<wchar_t, TaskMemoryFree> owned(path);
        // A monitor the system remembers but that is not attached has no rectangle.
        RECT rect{};
        if (wallpaper.GetMonitorRECT(path, &rect) != S_OK || rect.right <= rect.left ||
            rect.bottom <= rect.top) {
          continue;
        }
        layout.monitors.push_back(
            {Utf8(path),
             {static_cast<int>(rect.left), static_cast<int>(rect.top),
              static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top)}});
      }
      return true;
    });
    if (layout.monitors.size() < 2) return {};
    layout::SortMonitors(layout.monitors);
    layout.mode = MonitorLayout::Mode::kEach;
    return layout;
  }

  // The virtual screen: the box around every monitor, as the system lays them out.
  std::optional<Rect> Screen() override {
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (width < 1 || height < 1) return std::nullopt;
    return Rect{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), width,
                height};
  }

  // As for one picture: the desktop settings the run has just written are all there is.
  bool RecordEach(const MonitorLayout&, std::span<const std::string>, Placement) override {
    return true;
  }

  bool ShowEach(const MonitorLayout& layout, std::span<const std::string> paths,
                Placement placement) override {
    if (paths.size() != layout.monitors.size() || paths.empty()) return false;
    std::vector<std::wstring> monitors, pictures;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      monitors.push_back(Wide(layout.monitors[i].name, CP_UTF8));
      pictures.push_back(Wide(paths[i], CP_ACP));
      // No monitor would mean every monitor.
      if (monitors.back().empty() || pictures.back().empty()) return false;
    }
    return WithDesktopWallpaper([&](IDesktopWallpaper& wallpaper) {
      // The position is one for all monitors; each picture goes on its own.
      bool shown = SUCCEEDED(wallpaper.SetPosition(PositionFor(placement)));
      for (std::size_t i = 0; i < monitors.size(); ++i) {
        shown =
            SUCCEEDED(wallpaper.SetWallpaper(monitors[i].c_str(), pictures[i].c_str())) && shown;
      }
      return shown;
    });
  }
};

static_assert(SPI_SETDESKWALLPAPER == 20 && SPIF_SENDWININICHANGE == 2);

}  // namespace

std::unique_ptr<Desktop> NewWindowsDesktop() { return std::make_unique<WindowsDesktop>(); }

Desktop& Default() {
  static Desktop* desktop = NewWindowsDesktop().release();
  return *desktop;
}

}  // namespace desktops
