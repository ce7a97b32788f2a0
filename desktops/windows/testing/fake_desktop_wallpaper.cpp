#define _WIN32_WINNT 0x0602
#include "desktops/windows/testing/fake_desktop_wallpaper.h"

#include <windows.h>
// windows.h first: the COM headers build on it.
#include <shobjidl.h>

#include <cstring>
#include <utility>

namespace desktops::testing {

struct FakeDesktopWallpaper::Object final : IDesktopWallpaper, IClassFactory {
  std::vector<FakeMonitor> monitors;
  std::vector<std::wstring> calls;
  std::wstring log_file;  // where each call also goes, a line of UTF-8; "" for none
  long held = 0;          // references beyond the test's own

  void Record(std::wstring call) {
    if (!log_file.empty()) {
      HANDLE file = CreateFileW(log_file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                OPEN_ALWAYS, 0, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        const std::wstring line = call + L"\n";
        char bytes[4096];
        const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                             bytes, sizeof bytes, nullptr, nullptr);
        DWORD put = 0;
        WriteFile(file, bytes, static_cast<DWORD>(size > 0 ? size : 0), &put, nullptr);
        CloseHandle(file);
      }
    }
    calls.push_back(std::move(call));
  }

  // IUnknown, shared by both interfaces.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDesktopWallpaper) {
      *out = static_cast<IDesktopWallpaper*>(this);
    } else if (iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++held); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--held); }

  // IClassFactory.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  // IDesktopWallpaper: the monitors, and the calls that set something.
  HRESULT STDMETHODCALLTYPE GetMonitorDevicePathCount(UINT* count) override {
    *count = static_cast<UINT>(monitors.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMonitorDevicePathAt(UINT index, LPWSTR* path) override {
    if (index >= monitors.size()) return E_INVALIDARG;
    const std::wstring& name = monitors[index].path;
    const std::size_t bytes = (name.size() + 1) * sizeof(wchar_t);
    *path = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    std::memcpy(*path, name.c_str(), bytes);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMonitorRECT(LPCWSTR path, RECT* rect) override {
    for (const FakeMonitor& monitor : monitors) {
      if (monitor.path != path) continue;
      if (!monitor.attached) return S_FALSE;
      *rect = RECT{monitor.left, monitor.top, monitor.right, monitor.bottom};
      return S_OK;
    }
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE SetWallpaper(LPCWSTR monitor, LPCWSTR picture) override {
    Record(L"SetWallpaper " + std::wstring(monitor ? monitor : L"<all>") + L"|" +
           std::wstring(picture ? picture : L"<none>"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPosition(DESKTOP_WALLPAPER_POSITION position) override {
    Record(L"SetPosition " + std::to_wstring(static_cast<int>(position)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetBackgroundColor(COLORREF) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetWallpaper(LPCWSTR, LPWSTR*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetBackgroundColor(COLORREF*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetPosition(DESKTOP_WALLPAPER_POSITION*) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE SetSlideshow(IShellItemArray*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetSlideshow(IShellItemArray**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE SetSlideshowOptions(DESKTOP_SLIDESHOW_OPTIONS, UINT) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE GetSlideshowOptions(DESKTOP_SLIDESHOW_OPTIONS*, UINT*) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE AdvanceSlideshow(LPCWSTR, DESKTOP_SLIDESHOW_DIRECTION) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE GetStatus(DESKTOP_SLIDESHOW_STATE*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE Enable(BOOL) override { return Unexpected(); }

  // Anything else the program asks is recorded too, so that a test sees it.
  HRESULT Unexpected() {
    Record(L"<unexpected call>");
    return E_NOTIMPL;
  }
};

FakeDesktopWallpaper::FakeDesktopWallpaper(std::vector<FakeMonitor> monitors)
    : object_(new Object) {
  object_->monitors = std::move(monitors);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  registered_ =
      SUCCEEDED(CoRegisterClassObject(CLSID_DesktopWallpaper, static_cast<IClassFactory*>(object_),
                                      CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_));
  baseline_ = object_->held;  // the registration's own references are not the program's
}

FakeDesktopWallpaper::~FakeDesktopWallpaper() {
  if (registered_) CoRevokeClassObject(cookie_);
  CoUninitialize();
  delete object_;
}

void* ServedClassFactory(std::vector<FakeMonitor> monitors, std::wstring log_file) {
  auto* object = new FakeDesktopWallpaper::Object;
  object->monitors = std::move(monitors);
  object->log_file = std::move(log_file);
  return static_cast<IClassFactory*>(object);
}

bool FakeDesktopWallpaper::registered() const { return registered_; }
const std::vector<std::wstring>& FakeDesktopWallpaper::calls() const { return object_->calls; }
long FakeDesktopWallpaper::held() const { return object_->held - baseline_; }

}  // namespace desktops::testing
