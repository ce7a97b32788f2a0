// Profile files on POSIX: the whole file is read for every call and every write replaces the
// file atomically, so a failed write never leaves a half-written settings file behind, and
// writers take turns, so that none loses another's value.
#include <optional>

#include "platform/posix/ini_text.h"
#include "platform/posix/posix.h"
#include "platform/posix/read_whole.h"
#include "platform/posix/replace_file.h"

namespace platform::posix {

std::string PosixProfileFiles::Read(std::string_view section, std::string_view key,
                                    std::string_view fallback, const std::string& file) {
  std::string text;
  std::optional<std::string> value;
  if (ReadWhole(file, text) == Load::kOk) value = ini::Find(text, section, key);
  std::string result = value ? std::move(*value) : std::string(fallback);
  // What a 2048-byte buffer of C text can hold.
  if (auto nul = result.find('\0'); nul != std::string::npos) result.resize(nul);
  if (result.size() > kMaxValue) result.resize(kMaxValue);
  return result;
}

bool PosixProfileFiles::Write(std::string_view section, std::string_view key,
                              std::string_view value, const std::string& file) {
  // Runs at the same time take turns, so that none replaces the file with one that lacks
  // another's value. Without a lock (a folder that cannot be opened) the write goes ahead.
  const std::string::size_type cut = file.rfind('/');
  FolderLock lock(cut == std::string::npos ? "." : cut == 0 ? "/" : file.substr(0, cut));
  std::string text;
  // A file that exists but cannot be read is never replaced by one holding less.
  if (ReadWhole(file, text) == Load::kFailed) return false;
  std::string updated = ini::Set(text, section, key, value);
  Replacement replacement(file);
  if (!replacement.ok()) return false;
  if (replacement.Write(updated.data(), updated.size()) != updated.size()) return false;
  return replacement.Commit();
}

bool PosixProfileFiles::Flush(const std::string&) {
  return true;  // every write has already reached the file
}

}  // namespace platform::posix
