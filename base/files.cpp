#include "base/files.h"

namespace base {

Status WriteReplacement(FileSystem& files, const std::string& path,
                        const std::function<void(const PutPiece& put)>& pieces) {
  std::unique_ptr<WritableFile> out;
  Status written = files.CreateReplacement(path, &out);
  if (!written.ok()) return written;
  pieces([&](std::string_view piece) {
    written = out->Write(piece.data(), piece.size());
    return written.ok();
  });
  if (!written.ok()) return written;
  return out->Commit();
}

Status WriteReplacement(FileSystem& files, const std::string& path, std::string_view text) {
  return WriteReplacement(files, path, [&](const PutPiece& put) { put(text); });
}

}  // namespace base
