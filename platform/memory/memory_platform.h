// An in-memory platform for tests: files, folder listings, the desktop settings and a clock,
// held in this object and nowhere else, so that the core steps run alike in the Linux build
// and in the Windows build under Wine. Paths are plain strings joined with kPathSeparator;
// a file's folder is the part of its path before its last separator.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/testing/wrappers.h"

namespace platform::memory {

class MemoryPlatform {
 public:
  // The program lives in folder (which ends in its separator); the clock reads time.
  explicit MemoryPlatform(std::string folder = std::string("mem") + kPathSeparator,
                          TimeOfDay time = {12, 34, 56, 789});
  ~MemoryPlatform();
  MemoryPlatform(const MemoryPlatform&) = delete;
  MemoryPlatform& operator=(const MemoryPlatform&) = delete;

  Platform& platform() { return platform_; }
  const std::string& folder() const { return folder_; }

  // Files. Adding a file adds its folder; the folders of a listing must exist.
  void AddFolder(const std::string& path);
  void AddFile(const std::string& path, std::string bytes);
  std::optional<std::string> File(const std::string& path) const;
  bool HasFile(const std::string& path) const { return File(path).has_value(); }
  void RemoveFile(const std::string& path);
  // A file or folder that refuses every write (a read-only attribute).
  void SetReadOnly(const std::string& path, bool read_only = true);
  // A listing entry that is no plain file (a hidden, system or folder entry): never listed.
  void AddHiddenEntry(const std::string& path);
  // A folder that is hidden (never listed as a sub-folder); adds it and its parents.
  void AddHiddenFolder(const std::string& path);
  // The paths of every file, in byte order.
  std::vector<std::string> Files() const;

  // The desktop settings. Without the key, opening them fails.
  void SetDesktopKeyExists(bool exists) { desktop_key_ = exists; }
  std::optional<std::string> DesktopValue(const std::string& name) const;
  // Every call on the desktop settings, in order: "open" (or "open failed" without the key),
  // "set TileWallpaper=0"; the running desktop of the same test (desktops/memory/) adds its
  // own calls here, so that one log shows the order of both.
  const std::vector<std::string>& desktop_log() const { return desktop_log_; }
  void LogDesktop(std::string entry) { desktop_log_.push_back(std::move(entry)); }

  // The time of day and how often it was read.
  void SetTime(TimeOfDay time);
  int clock_reads() const;
  void SetDisplayBits(int bits) { display_bits_ = bits; }

  // What the error report showed: "caption|text|cause", one entry per report.
  const std::vector<std::string>& reports() const;
  // The notices of settings the run went on without, one line each.
  const std::vector<std::string>& notices() const;

  // Thrown by Exit in place of ending the process, so a test sees the exit code.
  using ExitCalled = platform::testing::ExitCalled;

 private:
  // Whether a file may be put at path: its folder exists and nothing there is read-only.
  Status Writable(const std::string& path) const;

  struct Impl;
  friend struct Impl;
  static Platform Wire(Impl& impl);

  std::string folder_;
  int display_bits_ = 24;
  std::map<std::string, std::string> files_;
  std::set<std::string> folders_;
  std::set<std::string> read_only_;
  std::set<std::string> hidden_;
  bool desktop_key_ = true;
  std::map<std::string, std::string> desktop_values_;  // names compared as they are
  std::vector<std::string> desktop_log_;
  std::unique_ptr<Impl> impl_;  // the interfaces, over the state above
  Platform platform_;
};

}  // namespace platform::memory
