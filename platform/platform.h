// The operations through which Solvane reaches the operating system, named by what the run
// needs. Core code calls only these interfaces; each OS provides one implementation behind
// Default() (platform/posix/, platform/win32/), tests use the in-memory one
// (platform/memory/) or wrap a real one (platform/testing/) to record calls or refuse them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/status.h"

namespace platform {

// The seam speaks the base vocabulary.
using base::FileSystem;
using base::ReadableFile;
using base::Status;
using base::WritableFile;

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Where the running program lives: its settings file and default folders are beside it.
class ProgramLocation {
 public:
  virtual ~ProgramLocation() = default;
  // Full path of the running executable, or "" when the system cannot tell (Linux without
  // /proc).
  virtual std::string ExecutablePath() = 0;
  // The folder of that path, cut after its last separator (so it ends in one); "" when the
  // system cannot tell, never the current folder in its place.
  virtual std::string Folder() = 0;
};

// Something held while it lives (a lock); destroying it lets go.
class Held {
 public:
  virtual ~Held() = default;
};

// Settings files of "[section]" and "key=value" lines, read and written one value at a time.
class ProfileFiles {
 public:
  virtual ~ProfileFiles() = default;
  // The value of key in section, at most kMaxValue bytes, or fallback when the file, the
  // section or the key is absent.
  virtual std::string Read(std::string_view section, std::string_view key,
                           std::string_view fallback, const std::string& file) = 0;
  // Stores the value, creating file, section and key as needed.
  virtual Status Write(std::string_view section, std::string_view key, std::string_view value,
                       const std::string& file) = 0;
  struct Entry {
    std::string_view key;
    std::string_view value;
  };
  // Stores the values in order, as one Write after another would, and stops at the first
  // refusal. A system that rewrites the whole file for each value may store them all at once
  // instead, so that either all of them are stored or none.
  virtual Status WriteAll(std::string_view section, std::span<const Entry> entries,
                          const std::string& file) {
    for (const Entry& entry : entries) {
      if (Status written = Write(section, entry.key, entry.value, file); !written.ok()) {
        return written;
      }
    }
    return Status();
  }
  // Writes out anything held in memory for file; whether that worked does not matter.
  virtual void Flush(const std::string& file) = 0;
  // Takes the lock that every write of file takes, and holds it while *held lives, so that a
  // file kept beside it can be read and replaced while no other run does the same. No write of
  // file may be made while it is held. Where the system has no lock for it (a folder that takes
  // no new file), *held holds none and the result is ok. Not ok, *held holding none, when
  // another process held it without letting go for too long (code kOther), and when the lock
  // is someone else's, whom any run might be waiting for (code kPermission): a caller that can
  // go on without the lock may.
  virtual Status Lock(const std::string& file, std::unique_ptr<Held>* held) = 0;

  static constexpr std::size_t kMaxValue = 2047;  // a 2048-byte buffer with its NUL
};

// What one reading of a folder gives (ImageFolder::Scan).
struct FolderListing {
  // files[i]: the bare names of the plain files that match patterns[i], as List gives them.
  std::vector<std::vector<std::string>> files;
  // When asked for: the bare names of the folders directly inside, links to folders included,
  // hidden and system ones left out, in the order the system delivers them.
  std::vector<std::string> folders;
  // What the system keeps of the folder read while the listing lives (an open descriptor), so
  // that ScanOnce opens a folder inside it by its name alone; none where it keeps nothing.
  std::shared_ptr<const void> kept;
};

// The picture files of a folder.
class ImageFolder {
 public:
  virtual ~ImageFolder() = default;
  // One reading of folder for all patterns ("*.bmp": "*" any run, "?" one character, ASCII
  // case ignored), and for its sub-folders when with_folders. Folders, hidden and system
  // entries are never files. Empty when the folder cannot be listed.
  virtual FolderListing Scan(const std::string& folder, const std::vector<std::string>& patterns,
                             bool with_folders) = 0;
  // What tells folder from every other on the machine (device and inode, volume and file
  // index), however it is reached, found without reading its entries; empty when the system
  // cannot say or folder cannot be reached.
  virtual std::string Identity(const std::string& folder) {
    static_cast<void>(folder);
    return {};
  }
  // One reading of folder as Scan gives it, for a walk that may meet a folder again through a
  // link: first_time is asked with the folder's identity (as Identity gives it, found before any
  // entry is listed; not asked where it is empty), and a folder met before is not listed
  // (nullopt).
  // parent, where not null, is the listing of the folder whose path, the separator and one of
  // its folders' names make folder.
  virtual std::optional<FolderListing> ScanOnce(
      const std::string& folder, const std::vector<std::string>& patterns, bool with_folders,
      const std::function<bool(const std::string& identity)>& first_time,
      const FolderListing* parent) {
    static_cast<void>(parent);
    const std::string identity = Identity(folder);
    if (!identity.empty() && !first_time(identity)) return std::nullopt;
    return Scan(folder, patterns, with_folders);
  }
  // ScanOnce into *listing, whose storage is reused (what it held is replaced, kept let go of):
  // false, *listing then empty, where ScanOnce gives nullopt. A walk that keeps one listing per
  // depth lists folder after folder without making the listing anew.
  virtual bool ScanOnceInto(const std::string& folder, const std::vector<std::string>& patterns,
                            bool with_folders,
                            const std::function<bool(const std::string& identity)>& first_time,
                            const FolderListing* parent, FolderListing* listing) {
    std::optional<FolderListing> read =
        ScanOnce(folder, patterns, with_folders, first_time, parent);
    *listing = read ? std::move(*read) : FolderListing();
    return read.has_value();
  }
  // The bare names of the plain files directly inside folder that match pattern, in the order
  // the system delivers them. Empty when nothing matches or the folder cannot be listed. The
  // search is folder, the separator and pattern.
  std::vector<std::string> List(const std::string& folder, std::string_view pattern) {
    FolderListing listing = Scan(folder, {std::string(pattern)}, false);
    return listing.files.empty() ? std::vector<std::string>{} : std::move(listing.files[0]);
  }
};

// The current user's desktop settings, open for writing; destroying it closes them.
class DesktopSettings {
 public:
  virtual ~DesktopSettings() = default;
  // Sets the text value name to value, as it is.
  virtual Status SetText(std::string_view name, std::string_view value) = 0;
  struct NamedText {
    std::string_view name;
    std::string_view value;
  };
  // Sets the values in order, as one SetText after another would, and stops at the first
  // refusal, whose index goes to *refused. Settings kept in one file may take them all at
  // once instead, so that either all of them are set or none (*refused then 0).
  virtual Status SetTexts(std::span<const NamedText> values, std::size_t* refused) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (Status set = SetText(values[i].name, values[i].value); !set.ok()) {
        *refused = i;
        return set;
      }
    }
    return Status();
  }
};

// The current user's desktop settings ("TileWallpaper", "Wallpaper", ...): the registry on
// Windows, the registry store on Linux. The running desktop itself is not the platform's: see
// desktops/desktop.h.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // Opens the existing desktop settings, never creating them.
  virtual Status OpenSettings(std::unique_ptr<DesktopSettings>* settings) = 0;
};

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0, millisecond = 0;  // UTC
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay Now() = 0;
};

class Display {
 public:
  virtual ~Display() = default;
  // Bits per pixel times colour planes of the screen.
  virtual int BitsPerPixel() = 0;
};

// How a failed run tells the user.
class ErrorReport {
 public:
  virtual ~ErrorReport() = default;
  // Windows: a box with the caption and the text and one OK button, returning when it is
  // closed; the cause is not shown. Linux: "caption: text", then the cause, on standard
  // error.
  virtual void Show(std::string_view caption, std::string_view text, std::string_view cause) = 0;
  // Linux: one line on standard error, about a setting the run went on without. Windows:
  // nothing, as there is no console to read it.
  virtual void Notice(std::string_view line) = 0;
};

class Process {
 public:
  virtual ~Process() = default;
  [[noreturn]] virtual void Exit(int code) = 0;
};

class Text {
 public:
  virtual ~Text() = default;
  // The lower-case form in the system's 8-bit code page.
  virtual std::string LowerCase(std::string_view s) = 0;
};

struct Platform {
  ProgramLocation& program;
  ProfileFiles& profiles;
  ImageFolder& images;
  FileSystem& files;
  Desktop& desktop;
  Clock& clock;
  Display& display;
  ErrorReport& error_report;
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

using LibraryFunction = void (*)();
#ifdef _WIN32
// A function of a shared library in the program's own folder, loaded at the first call that
// names it and kept until the program ends: for a library that a user may replace with a build
// of their own (libheif.dll). nullptr, with the system's words for why in *reason, where the
// library or its function cannot be had.
LibraryFunction ProgramLibraryFunction(const std::string& library, const char* function,
                                       std::string* reason);
#else
// A function of a system library named by its SONAME ("libheif.so.1"), found where the dynamic
// linker finds the program's own libraries at its start (LD_LIBRARY_PATH, the system's cache and
// folders), never in the program's or the working folder; loaded at the first call that names
// it and kept until the program ends: for a library that only some pictures need, so that every
// other run is spared its loading and its constructors. nullptr, with the system's words for
// why in *reason, where the library or its function cannot be had; a name holding a '/' is
// refused. Safe to call from several threads at once.
LibraryFunction SystemLibraryFunction(const char* soname, const char* function,
                                      std::string* reason);
#endif

}  // namespace platform
