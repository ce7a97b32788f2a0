// Files as the run reads and writes them: the streams every layer passes around, opened
// through the platform's FileSystem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"

namespace base {

// A file opened for reading: existing, read-only, others may read it too.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual std::uint64_t Size() = 0;
  // Reads up to n bytes at the current position; returns how many were read (0 at the end
  // or on an error).
  virtual std::size_t Read(void* buffer, std::size_t n) = 0;
};

// A file being written. Normally it replaces its target atomically: the bytes go to a new file
// beside the target, and only Commit() puts it in the target's place; destroying an uncommitted
// file removes the new file and leaves the target as it was. Written in place (see
// CreateReplacement), the target itself takes the bytes as they come.
//
// Bytes go either one after another (Write) or each piece at its own place (WriteAt) in a file
// given its final size first (SetSize), as a picture that arrives row by row is stored.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Stores all n bytes after those of the previous Write, or fails; after a failure nothing
  // more is stored.
  virtual Status Write(const void* data, std::size_t n) = 0;
  // Makes the file size bytes long at once, zero bytes wherever nothing is written later; the
  // system allocates the blocks now where it can, so a full disk shows here.
  virtual Status SetSize(std::uint64_t size) = 0;
  // Stores all n bytes at offset, inside the size set, or fails; after a failure nothing more
  // is stored.
  virtual Status WriteAt(std::uint64_t offset, const void* data, std::size_t n) = 0;
  virtual Status Commit() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) = 0;
  // Refused when the replacement cannot be created (missing folder, an existing target that
  // cannot be replaced, ...). Where only the new file beside path is refused (a folder that
  // denies new files, a new name too long) but path itself may be written, path is written in
  // place instead: created or truncated at once, so that a failed write leaves it cut short
  // (or, after SetSize, with zero bytes where nothing was written).
  // Any other refusal (a full disk, an I/O error) leaves path as it was.
  virtual Status CreateReplacement(const std::string& path,
                                   std::unique_ptr<WritableFile>* file) = 0;
};

// Stores the next piece of a file being written; false once a piece is refused.
using PutPiece = std::function<bool(std::string_view piece)>;

// A small file written anew in place of path: CreateReplacement, the pieces that pieces hands to
// put (it stops at put's first false), Commit. ok, or the first refusal, with path as
// CreateReplacement leaves it after a failed write.
Status WriteReplacement(FileSystem& files, const std::string& path,
                        const std::function<void(const PutPiece& put)>& pieces);
// The same for a file whose text is at hand whole.
Status WriteReplacement(FileSystem& files, const std::string& path, std::string_view text);

}  // namespace base
