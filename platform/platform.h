// The operations through which Solvane reaches the operating system. Core code calls only
// these interfaces; each OS provides one implementation in platform/<os>/, and tests wrap the
// real one (platform/testing/) to record calls or refuse operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Full path of the running executable (GetModuleFileNameA).
class ExecutablePath {
 public:
  virtual ~ExecutablePath() = default;
  virtual std::string Path() = 0;
  // The folder of that path, cut after its last real separator (so it ends in one).
  virtual std::string Folder() = 0;
};

// Profile (INI) files (GetPrivateProfileStringA / WritePrivateProfileStringA).
class ProfileFiles {
 public:
  virtual ~ProfileFiles() = default;
  // The value of key in section, at most kMaxValue bytes, or fallback when the file, the
  // section or the key is absent.
  virtual std::string Read(std::string_view section, std::string_view key,
                           std::string_view fallback, const std::string& file) = 0;
  // Stores the value, creating file, section and key as needed. false: the write was refused.
  virtual bool Write(std::string_view section, std::string_view key, std::string_view value,
                     const std::string& file) = 0;
  // Writes out anything held in memory for file.
  virtual bool Flush(const std::string& file) = 0;

  static constexpr std::size_t kMaxValue = 2047;  // a 2048-byte buffer with its NUL
};

// Attribute bits of a directory entry, as Windows reports them.
inline constexpr std::uint32_t kAttrReadOnly = 0x1;
inline constexpr std::uint32_t kAttrHidden = 0x2;
inline constexpr std::uint32_t kAttrSystem = 0x4;
inline constexpr std::uint32_t kAttrVolume = 0x8;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;
inline constexpr std::uint32_t kAttrNormal = 0x80;

struct FindData {
  std::string name;  // bare name, no folder
  std::uint32_t attributes = 0;
};

// One open search; destroying it closes it (FindClose).
class Search {
 public:
  virtual ~Search() = default;
  // The next entry that matches and passes the attribute filter (FindNextFileA).
  virtual bool Next(FindData& entry) = 0;
};

// Directory search (FindFirstFileA): search_text is a folder followed by a pattern such as
// "<sep>*.bmp". Only plain files are delivered: entries with hidden, system, volume or
// directory attributes are skipped. Returns nullptr when nothing matched or the folder cannot
// be searched; otherwise the search is open and first holds its first entry.
class DirectorySearch {
 public:
  virtual ~DirectorySearch() = default;
  virtual std::unique_ptr<Search> FindFirst(const std::string& search_text,
                                            FindData& first) = 0;
};

// A file opened for reading: existing, read-only, others may read it too.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual std::uint64_t Size() = 0;
  // Reads up to n bytes at the current position; returns how many were read (0 at the end
  // or on an error).
  virtual std::size_t Read(void* buffer, std::size_t n) = 0;
};

// A file being written. It replaces its target atomically: the bytes go to a new file beside
// the target, and only Commit() puts it in the target's place. Destroying an uncommitted file
// removes the new file and leaves the target as it was.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Returns how many bytes were stored; fewer than n is a failed write.
  virtual std::size_t Write(const void* data, std::size_t n) = 0;
  virtual bool Commit() = 0;
};

class Files {
 public:
  virtual ~Files() = default;
  virtual std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) = 0;
  // nullptr when the replacement cannot be created (missing folder, an existing target that
  // cannot be replaced, ...).
  virtual std::unique_ptr<WritableFile> CreateReplacement(const std::string& path) = 0;
};

// The registry (RegOpenKeyExA / RegSetValueExA / RegCloseKey).
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kKeyAllAccess = 0xF003F;

class RegistryKey {
 public:
  virtual ~RegistryKey() = default;  // RegCloseKey
  // Sets a value; 0 means success, anything else is the system's error code.
  virtual long SetValue(std::string_view name, std::uint32_t type,
                        std::span<const std::uint8_t> data) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens an existing key under HKEY_CURRENT_USER, never creating it; nullptr on failure.
  virtual std::unique_ptr<RegistryKey> OpenCurrentUserKey(std::string_view sub_key,
                                                          std::uint32_t access) = 0;
};

// SystemParametersInfoA.
inline constexpr unsigned kSpiSetDeskWallpaper = 20;
inline constexpr unsigned kSpifUpdateIniFile = 1;
inline constexpr unsigned kSpifSendWinIniChange = 2;

class SystemParameters {
 public:
  virtual ~SystemParameters() = default;
  virtual bool Info(unsigned action, unsigned param, const std::string& text,
                    unsigned flags) = 0;
};

struct SystemTime {
  int hour = 0, minute = 0, second = 0, millisecond = 0;  // UTC
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SystemTime Now() = 0;  // GetSystemTime
};

class Display {
 public:
  virtual ~Display() = default;
  // Bits per pixel times colour planes of the screen (GetDeviceCaps).
  virtual int BitsPerPixel() = 0;
};

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  // A box with one OK button and no owner; returns when it is closed.
  virtual void Show(const std::string& text, const std::string& caption) = 0;
};

class Process {
 public:
  virtual ~Process() = default;
  [[noreturn]] virtual void Exit(int code) = 0;  // ExitProcess
};

class Text {
 public:
  virtual ~Text() = default;
  // The lower-case form in the system's 8-bit code page (CharLowerBuffA).
  virtual std::string LowerCase(std::string_view s) = 0;
};

struct Platform {
  ExecutablePath& executable;
  ProfileFiles& profiles;
  DirectorySearch& directories;
  Files& files;
  Registry& registry;
  SystemParameters& system_parameters;
  Clock& clock;
  Display& display;
  MessageBox& message_box;
  Process& process;
  Text& text;
};

// The real operations of the OS this program was built for.
Platform& Default();

// Gives the memory pages lying wholly inside [data, data + size) back to the system; their
// content is lost, the range stays allocated and reads as zero bytes where it was given back.
void DiscardMemory(void* data, std::size_t size);

// Offset of a code address from the start of the executable's image, for the run-time error
// report.
std::uint32_t ImageOffset(const void* code_address);

}  // namespace platform
