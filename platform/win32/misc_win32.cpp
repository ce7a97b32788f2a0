// The small Win32 operations: executable path, clock, display depth, message box, process
// exit, lower case, and the image offset of a code address.
#include <windows.h>
#undef MessageBox

#include "platform/win32/win32.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // the linker's symbol for the image's first byte

namespace platform {

std::uint32_t ImageOffset(const void* code_address) {
  auto base = reinterpret_cast<std::uintptr_t>(&__ImageBase);
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(code_address) - base);
}

void DiscardMemory(void* data, std::size_t size) {
  static const std::uintptr_t page = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<std::uintptr_t>(info.dwPageSize);
  }();
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + size) / page * page;
  if (first >= last) return;
  // Decommitted pages lose their frames; committed again at once, they read as zeros when next
  // touched, and the range stays usable by whoever owns it.
  void* pages = reinterpret_cast<void*>(first);
  if (VirtualFree(pages, last - first, MEM_DECOMMIT)) {
    VirtualAlloc(pages, last - first, MEM_COMMIT, PAGE_READWRITE);
  }
}

namespace win32 {

namespace {

bool IsAnsiLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != FALSE; }

}  // namespace

std::string Win32ExecutablePath::Path() {
  char buffer[MAX_PATH + 1];  // 261: at most 260 characters and the NUL
  DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (n >= sizeof buffer) n = sizeof buffer - 1;  // cut: the buffer holds no more
  return std::string(buffer, n);
}

std::string Win32ExecutablePath::Folder() { return ExecutableFolder(Path(), IsAnsiLeadByte); }

std::string ExecutableFolder(std::string_view path, bool (*is_lead_byte)(unsigned char)) {
  // Forwards, character by character: a trail byte can look like "\" (0x5C) in Shift-JIS and
  // other double-byte code pages, and only a scan from the start tells which bytes are trails.
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size();) {
    auto c = static_cast<unsigned char>(path[i]);
    if (is_lead_byte(c) && i + 1 < path.size()) {
      i += 2;
      continue;
    }
    if (c == '\\' || c == ':') cut = i + 1;
    ++i;
  }
  return std::string(path.substr(0, cut));
}

SystemTime Win32Clock::Now() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  return SystemTime{now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

int Win32Display::BitsPerPixel() {
  HDC screen = GetDC(nullptr);
  int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return bits;
}

void Win32MessageBox::Show(const std::string& text, const std::string& caption) {
  MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
}

void Win32Process::Exit(int code) { ExitProcess(static_cast<UINT>(code)); }

std::string Win32Text::LowerCase(std::string_view s) {
  std::string out(s);
  if (!out.empty()) CharLowerBuffA(out.data(), static_cast<DWORD>(out.size()));
  return out;
}

}  // namespace win32
}  // namespace platform
