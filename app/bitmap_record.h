// The per-monitor bitmaps that runs of the program wrote, kept in a small state file beside the
// settings file: a file of such a name that is none of them (the user's own "wall 2.bmp") is
// never replaced. A bitmap is known by its size and a hash of all its bytes, so that a file
// the user put in its place since is not taken for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "platform/platform.h"

namespace app {

inline constexpr std::string_view kBitmapRecordName = "Solvane.bitmaps";

class BitmapRecord {
 public:
  // The record kept in path; empty for a missing, unreadable, damaged or foreign file.
  static BitmapRecord Read(base::FileSystem& files, const std::string& path);
  // The record a text holds, nullopt for a text the program did not write.
  static std::optional<BitmapRecord> Parse(std::string_view text);
  std::string Text() const;

  // Whether bitmap may be replaced: no file of that name exists, or the file there is the one
  // a run recorded last for that name.
  bool MayReplace(base::FileSystem& files, const std::string& bitmap) const;
  // Records the file now at bitmap as written by this run.
  void Record(base::FileSystem& files, const std::string& bitmap);
  // Replaces path with the record; where it cannot be written, a notice to report says so.
  void Write(base::FileSystem& files, const std::string& path, platform::ErrorReport& report) const;

  // How many bitmaps a record keeps at most, the latest ones.
  static constexpr std::size_t kMaxEntries = 64;

 private:
  struct Entry {
    std::string path;
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
  };
  // The file at path as a record keeps it; nullopt when it cannot be read (code in *opened).
  static std::optional<Entry> Fingerprint(base::FileSystem& files, const std::string& path,
                                          base::Status* opened);
  const Entry* Find(const std::string& path) const;

  std::vector<Entry> entries_;  // the oldest first
};

}  // namespace app
