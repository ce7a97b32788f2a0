// Where the program lives, through GetModuleFileNameA.
#include <windows.h>

#include "platform/win32/win32.h"

namespace platform::win32 {

namespace {

bool IsAnsiLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != FALSE; }

class Win32ProgramLocation : public ProgramLocation {
 public:
  std::string ExecutablePath() override {
    char buffer[MAX_PATH + 1];  // 261: at most 260 characters and the NUL
    DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (n >= sizeof buffer) n = sizeof buffer - 1;  // cut: the buffer holds no more
    return std::string(buffer, n);
  }
  std::string Folder() override { return ExecutableFolder(ExecutablePath(), IsAnsiLeadByte); }
};

}  // namespace

std::unique_ptr<ProgramLocation> MakeProgramLocation() {
  return std::make_unique<Win32ProgramLocation>();
}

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

}  // namespace platform::win32
