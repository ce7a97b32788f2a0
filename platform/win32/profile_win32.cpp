// Settings files through the system's own profile functions.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "formats/ascii.h"
#include "platform/win32/win32.h"

namespace platform::win32 {

namespace {

// A mutex named after the settings file's path (ASCII case ignored, as the file system does),
// owned while the object lives. Where none can be had, nothing is held.
class SettingsMutex : public Held {
 public:
  explicit SettingsMutex(const std::string& file) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a of the path
    for (char c : formats::AsciiLower(file)) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char name[64];
    std::snprintf(name, sizeof name, "Solvane.settings.%016llx",
                  static_cast<unsigned long long>(hash));
    mutex_ = CreateMutexA(nullptr, FALSE, name);
    if (mutex_ == nullptr) return;
    const DWORD waited = WaitForSingleObject(mutex_, INFINITE);
    // An owner that ended without letting go hands the mutex on.
    owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~SettingsMutex() override {
    if (owned_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }
  SettingsMutex(const SettingsMutex&) = delete;
  SettingsMutex& operator=(const SettingsMutex&) = delete;

 private:
  HANDLE mutex_ = nullptr;
  bool owned_ = false;
};

class Win32ProfileFiles : public ProfileFiles {
 public:
  std::string Read(std::string_view section, std::string_view key, std::string_view fallback,
                   const std::string& file) override {
    // The profile functions rewrite the file in place: a read while another run writes could
    // see it half written, and take a key that is there for absent.
    SettingsMutex turn(file);
    char buffer[kMaxValue + 1];
    DWORD n = GetPrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(),
                                       std::string(fallback).c_str(), buffer, sizeof buffer,
                                       file.c_str());
    if (n > kMaxValue) n = kMaxValue;
    return std::string(buffer, n);
  }

  Status Write(std::string_view section, std::string_view key, std::string_view value,
               const std::string& file) override {
    // Runs at the same time take turns with whoever holds Lock(file); the mutex is the
    // thread's own again when it holds it already.
    SettingsMutex turn(file);
    // An empty value goes as "": a null pointer would delete the key.
    if (!WritePrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(),
                                    std::string(value).c_str(), file.c_str())) {
      return LastError();
    }
    return Status();
  }

  void Flush(const std::string& file) override {
    // Wine answers FALSE to this form; nothing depends on the answer.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
  }

  Status Lock(const std::string& file, std::unique_ptr<Held>* held) override {
    *held = std::make_unique<SettingsMutex>(file);  // waits as long as the holder holds it
    return Status();
  }
};

}  // namespace

std::unique_ptr<ProfileFiles> MakeProfileFiles() { return std::make_unique<Win32ProfileFiles>(); }

}  // namespace platform::win32
