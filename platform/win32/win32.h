// The Win32 implementations of the platform operations, made by the factories below; the
// classes themselves stay inside their source files. <windows.h> stays out of this header, so
// that its macros never meet the names of the rest of the program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform::win32 {

std::unique_ptr<ProgramLocation> MakeProgramLocation();
std::unique_ptr<ProfileFiles> MakeProfileFiles();
std::unique_ptr<ImageFolder> MakeImageFolder();
std::unique_ptr<FileSystem> MakeFileSystem();
std::unique_ptr<Desktop> MakeDesktop();
std::unique_ptr<Clock> MakeClock();
std::unique_ptr<Display> MakeDisplay();
std::unique_ptr<ErrorReport> MakeErrorReport();
std::unique_ptr<Process> MakeProcess();
std::unique_ptr<Text> MakeText();

// The folder part of path: cut after its last "\" or ":" that is a character of its own, not
// the second byte of a double-byte character (is_lead_byte tells the code page's lead bytes).
std::string ExecutableFolder(std::string_view path, bool (*is_lead_byte)(unsigned char));

// The system's words for a Win32 error code ("Access is denied."), without the line end.
std::string ErrorReason(std::uint32_t error);
// A refusal with the reason of the calling thread's last error (GetLastError).
Status LastError();
// A refusal with the reason of error (the result of a registry function, ...).
Status ErrorStatus(std::uint32_t error);

}  // namespace platform::win32
