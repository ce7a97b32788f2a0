#include "app/bitmap_record.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/name_lines.h"

namespace app {

namespace {

constexpr std::string_view kHeader = "Solvane monitor bitmaps 1\n";
// Far more than kMaxEntries lines of the longest paths: anything larger is none of ours.
constexpr std::uint64_t kMaxRecordBytes = 1u << 20;

// A 64-bit hash of the bytes, eight at a time: quick enough to read every per-monitor bitmap
// whole, as the file the user may have put there could differ anywhere.
class Hash {
 public:
  void Add(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    if (filled_ == 0) {
      for (; i + 8 <= n; i += 8) {
        std::memcpy(&word_, p + i, 8);
        Mix();
      }
    }
    for (; i < n; ++i) {
      word_ |= static_cast<std::uint64_t>(p[i]) << (8 * filled_);
      if (++filled_ == 8) Mix();
    }
  }
  std::uint64_t Value() {
    if (filled_ != 0) Mix();
    std::uint64_t h = state_;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
  }

 private:
  void Mix() {
    state_ = (state_ ^ word_) * 0x100000001b3ULL;
    state_ ^= state_ >> 29;
    word_ = 0;
    filled_ = 0;
  }
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
  std::uint64_t word_ = 0;
  int filled_ = 0;
};

}  // namespace

std::optional<BitmapRecord::Entry> BitmapRecord::Fingerprint(base::FileSystem& files,
                                                             const std::string& path,
                                                             base::Status* opened) {
  std::unique_ptr<base::ReadableFile> file;
  *opened = files.OpenForReading(path, &file);
  if (!opened->ok()) return std::nullopt;
  Entry entry{path, file->Size(), 0};
  Hash hash;
  std::vector<unsigned char> buffer(1 << 20);
  std::uint64_t read = 0;
  while (read < entry.size) {
    const std::size_t n = file->Read(buffer.data(), buffer.size());
    if (n == 0) return std::nullopt;  // cut short while read: not the file it says it is
    hash.Add(buffer.data(), n);
    read += n;
  }
  entry.hash = hash.Value();
  return entry;
}

const BitmapRecord::Entry* BitmapRecord::Find(const std::string& path) const {
  for (const Entry& entry : entries_) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

BitmapRecord BitmapRecord::Read(base::FileSystem& files, const std::string& path) {
  std::unique_ptr<base::ReadableFile> file;
  if (!files.OpenForReading(path, &file).ok()) return {};
  const std::uint64_t size = file->Size();
  if (size > kMaxRecordBytes) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t n = file->Read(text.data() + at, text.size() - at);
    if (n == 0) return {};
    at += n;
  }
  return Parse(text).value_or(BitmapRecord{});
}

std::optional<BitmapRecord> BitmapRecord::Parse(std::string_view text) {
  if (!text.starts_with(kHeader)) return std::nullopt;
  text.remove_prefix(kHeader.size());
  BitmapRecord record;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // "<16 hex digits> <size> <path>"
    Entry entry;
    const std::size_t space = line.find(' ', 17);
    if (line.size() < 20 || line[16] != ' ' || space == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string hash(line.substr(0, 16)), size(line.substr(17, space - 17));
    char* stop = nullptr;
    if (hash.find_first_not_of("0123456789abcdef") != std::string::npos || size.empty() ||
        size.find_first_not_of("0123456789") != std::string::npos || size.size() > 19) {
      return std::nullopt;
    }
    entry.hash = std::strtoull(hash.c_str(), &stop, 16);
    entry.size = std::strtoull(size.c_str(), &stop, 10);
    std::optional<std::string> path = formats::DecodeNameLine(line.substr(space + 1));
    if (!path || path->empty()) return std::nullopt;
    entry.path = std::move(*path);
    if (record.entries_.size() == kMaxEntries) return std::nullopt;
    record.entries_.push_back(std::move(entry));
  }
  return record;
}

std::string BitmapRecord::Text() const {
  std::string text(kHeader);
  for (const Entry& entry : entries_) {
    char head[64];
    std::snprintf(head, sizeof head, "%016llx %llu ", static_cast<unsigned long long>(entry.hash),
                  static_cast<unsigned long long>(entry.size));
    text += head;
    formats::AppendNameLine(text, entry.path);
  }
  return text;
}

bool BitmapRecord::MayReplace(base::FileSystem& files, const std::string& bitmap) const {
  const Entry* recorded = Find(bitmap);
  base::Status opened;
  if (recorded == nullptr) {
    // Only where there is nothing to lose: a file that is not there. One that cannot be read
    // is kept as the user's.
    std::unique_ptr<base::ReadableFile> file;
    opened = files.OpenForReading(bitmap, &file);
    return !opened.ok() && opened.code() == base::Status::Code::kNotFound;
  }
  const std::optional<Entry> now = Fingerprint(files, bitmap, &opened);
  if (!now) return !opened.ok() && opened.code() == base::Status::Code::kNotFound;
  return now->size == recorded->size && now->hash == recorded->hash;
}

void BitmapRecord::Record(base::FileSystem& files, const std::string& bitmap) {
  std::erase_if(entries_, [&](const Entry& e) { return e.path == bitmap; });
  base::Status opened;
  std::optional<Entry> now = Fingerprint(files, bitmap, &opened);
  if (!now) return;  // unreadable now: never replaced again until it is gone
  entries_.push_back(std::move(*now));
  if (entries_.size() > kMaxEntries) entries_.erase(entries_.begin());
}

void BitmapRecord::Write(base::FileSystem& files, const std::string& path,
                         platform::ErrorReport& report) const {
  const base::Status written = base::WriteReplacement(files, path, Text());
  if (!written.ok()) {
    // The bitmaps are written; the next run keeps them as files it did not write.
    report.Notice("PerMonitor: " + path + " not written: " + written.reason());
  }
}

}  // namespace app
