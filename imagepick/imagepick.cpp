#include "imagepick/imagepick.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "formats/name_lines.h"
#include "formats/picture_formats.h"

namespace imagepick {

namespace {

// The identities of the folders met: open addressing over a table of a power of two, each slot
// 32 bits, the place of the identity in the order met in its low bits (as many as index the
// table) and a part of the hash in the rest, so that the table stays small enough for the cache
// and a look is mostly one comparison of numbers. The identities are kept end to end in one
// text. A walk meets at most kMaxFolders: the table is made once for them, zeroed by the
// system rather than cleared page by page, and the text's room reserved, so that neither is
// copied as it grows and pages never reached are never touched.
class IdentitySet {
 public:
  IdentitySet() = default;
  IdentitySet(const IdentitySet&) = delete;
  IdentitySet& operator=(const IdentitySet&) = delete;

  // Whether identity was not in the set before.
  bool Insert(std::string_view identity) {
    // At most 3 in 4 slots taken: a place always fits below the table's size.
    if ((ends_.size() + 1) * 4 > size_ * 3) Grow();
    const std::size_t hash = std::hash<std::string_view>()(identity);
    const std::uint32_t tag = TagOf(hash);
    const std::size_t mask = size_ - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = slots_.get()[i];
      if (slot == 0) {
        text_.append(identity);
        ends_.push_back(text_.size());
        slots_.get()[i] = tag << bits_ | static_cast<std::uint32_t>(ends_.size());
        return true;
      }
      if (slot >> bits_ == tag && At(slot & mask) == identity) return false;
    }
  }

 private:
  struct Free {
    void operator()(std::uint32_t* p) const { std::free(p); }
  };
  // The bits of the hash's upper half that the place leaves room for (none where the hash has
  // only 32 bits).
  std::uint32_t TagOf(std::size_t hash) const {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32) >> bits_;
  }
  // The place-th identity met (1 for the first).
  std::string_view At(std::size_t place) const {
    const std::size_t begin = place == 1 ? 0 : ends_[place - 2];
    return std::string_view(text_).substr(begin, ends_[place - 1] - begin);
  }
  void Grow() {
    if (size_ == 0) {
      // Room for the identities of every folder a walk may meet (at most 16 hexadecimal
      // digits, a colon and 16 digits on POSIX; fewer on Windows).
      text_.reserve(kMaxFolders * 24);
      ends_.reserve(kMaxFolders);
    }
    const std::size_t size = size_ == 0 ? std::bit_ceil(kMaxFolders * 4 / 3 + 1) : size_ * 2;
    std::unique_ptr<std::uint32_t, Free> slots(
        static_cast<std::uint32_t*>(std::calloc(size, sizeof(std::uint32_t))));
    if (slots == nullptr) throw std::bad_alloc();
    size_ = size;
    bits_ = static_cast<unsigned>(std::countr_zero(size));
    const std::size_t mask = size - 1;
    for (std::size_t k = 1; k <= ends_.size(); ++k) {
      const std::size_t hash = std::hash<std::string_view>()(At(k));
      std::size_t i = hash & mask;
      while (slots.get()[i] != 0) i = (i + 1) & mask;
      slots.get()[i] = TagOf(hash) << bits_ | static_cast<std::uint32_t>(k);
    }
    slots_ = std::move(slots);
  }

  std::unique_ptr<std::uint32_t, Free> slots_;  // 0: free
  std::size_t size_ = 0;
  unsigned bits_ = 0;  // log2 of size_
  std::string text_;
  std::vector<std::size_t> ends_;  // where each identity's text ends
};

// The walk below the image folder, depth first.
class Walk {
 public:
  Walk(const std::vector<std::string>& patterns, bool subfolders, platform::ImageFolder& images)
      : patterns_(patterns), subfolders_(subfolders), images_(images) {}

  // The folder path_ names, prefix_ its path below the image folder (with its separator);
  // parent: the listing of the folder it is in, none for the image folder.
  void Folder(int depth, const platform::FolderListing* parent) {
    if (folders_read_ >= kMaxFolders || names.size() >= kMaxCandidates) return;
    ++folders_read_;
    // A folder met again through a link (a loop, or a second link to it) is not read again:
    // known before its entries are, so that many links to a large folder cost one reading.
    // Each depth's listing is kept for the next folder at that depth, and its room with it.
    platform::FolderListing& listing = listings_[static_cast<std::size_t>(depth)];
    if (subfolders_) {
      if (!images_.ScanOnceInto(
              path_, patterns_, true,
              [&](const std::string& identity) { return seen_.Insert(identity); }, parent,
              &listing)) {
        return;
      }
    } else {
      listing = images_.Scan(path_, patterns_, false);
    }
    // What the system keeps of the folder read is let go of once its folders are.
    const struct LetGo {
      platform::FolderListing& listing;
      ~LetGo() { listing.kept.reset(); }
    } let_go{listing};
    if (!subfolders_) {
      // The image folder alone: its names are all there are.
      std::size_t count = 0;
      for (const auto& group : listing.files) count += group.size();
      names.reserve(count);
    }
    for (auto& group : listing.files) {
      for (std::string& name : group) {
        if (subfolders_ && names.size() >= kMaxCandidates) return;
        if (prefix_.empty()) {
          names.push_back(std::move(name));
          continue;
        }
        // One allocation: prefix_ + name would copy the prefix and then grow the copy.
        std::string& full = names.emplace_back();
        full.reserve(prefix_.size() + name.size());
        full.append(prefix_).append(name);
      }
    }
    if (depth >= kMaxDepth) return;
    // One path and one prefix for the whole walk, each folder's name added and taken away
    // again.
    const std::size_t path_size = path_.size();
    const std::size_t prefix_size = prefix_.size();
    for (const std::string& folder : listing.folders) {
      path_.append(1, platform::kPathSeparator).append(folder);
      prefix_.append(folder).append(1, platform::kPathSeparator);
      Folder(depth + 1, &listing);
      path_.resize(path_size);
      prefix_.resize(prefix_size);
    }
  }

  // The image folder.
  void Start(const std::string& image_dir) {
    path_ = image_dir;
    prefix_.clear();
    // Room for as many names as a walk gathers, so that the list is never copied as it grows:
    // the system gives the pages as they are first written, none where they are not.
    if (subfolders_) names.reserve(kMaxCandidates);
    Folder(0, nullptr);
  }

  std::vector<std::string> names;

 private:
  const std::vector<std::string>& patterns_;
  bool subfolders_;
  platform::ImageFolder& images_;
  std::size_t folders_read_ = 0;
  IdentitySet seen_;
  std::vector<platform::FolderListing> listings_ =
      std::vector<platform::FolderListing>(kMaxDepth + 1);  // one for each depth
  std::string path_;
  std::string prefix_;
};

}  // namespace

Random Random::FromTimeOfDay(platform::TimeOfDay t) {
  const auto seconds =
      (static_cast<std::uint32_t>(t.hour) * 60 + static_cast<std::uint32_t>(t.minute)) * 60 +
      static_cast<std::uint32_t>(t.second);
  return Random(seconds * 1000 + static_cast<std::uint32_t>(t.millisecond));
}

std::uint32_t Random::Below(std::uint32_t n) {
  seed_ = seed_ * 134775813u + 1u;
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) * seed_) >> 32);
}

std::vector<std::string> DefaultPatterns() {
  std::vector<std::string> patterns;
  for (std::string_view e : formats::kDefaultExtensions) patterns.push_back("*." + std::string(e));
  return patterns;
}

std::vector<std::string> PatternsFor(std::string_view extensions, platform::ErrorReport& report) {
  const std::vector<std::string> words = formats::SplitExtensions(extensions);
  if (words.empty()) return DefaultPatterns();
  std::vector<std::string> patterns;
  for (const std::string& word : words) {
    if (formats::FindPictureFormat(word) == nullptr) {
      report.Notice("Extensions: no picture format for ." + word + ", left out");
      continue;
    }
    patterns.push_back("*." + word);
  }
  if (patterns.empty()) {
    // A setting that names nothing readable would pick nothing on every run.
    std::string defaults;
    for (std::string_view e : formats::kDefaultExtensions) {
      defaults += (defaults.empty() ? "" : ", ") + std::string(e);
    }
    report.Notice("Extensions: no picture format named, " + defaults + " taken instead");
    return DefaultPatterns();
  }
  return patterns;
}

std::vector<std::string> ListCandidates(const std::string& image_dir,
                                        const std::vector<std::string>& patterns, bool subfolders,
                                        platform::ImageFolder& images) {
  // A folder that cannot be listed adds nothing, whatever the cause.
  Walk walk(patterns, subfolders, images);
  walk.Start(image_dir);
  return std::move(walk.names);
}

std::vector<std::string> ListCandidates(const std::string& image_dir,
                                        platform::ImageFolder& images) {
  return ListCandidates(image_dir, DefaultPatterns(), false, images);
}

std::optional<std::vector<std::string>> ParseShown(std::string_view text) {
  std::vector<std::string> names;
  if (!ForEachShownName(text, [&](std::string_view name) { names.emplace_back(name); })) {
    return std::nullopt;
  }
  return names;
}

std::string ShownText(const std::vector<std::string>& names) {
  std::string text(kShownHeader);
  for (const std::string& name : names) formats::AppendNameLine(text, name);
  return text;
}

std::string DrawUnshown(const std::vector<std::string>& candidates, std::vector<std::string>& shown,
                        Random& random) {
  std::vector<std::string> taken;
  return DrawAvoiding(candidates, shown, taken, random);
}

std::string DrawAvoiding(const std::vector<std::string>& candidates,
                         std::vector<std::string>& shown, std::vector<std::string>& taken,
                         Random& random) {
  Round round(candidates);
  round.Set(shown, taken);
  const std::string chosen = candidates[round.Draw(random)];
  shown = round.ShownNames();
  taken = round.TakenNames();
  return chosen;
}

std::vector<std::string> DrawNames(const std::vector<std::string>& candidates, Round* round,
                                   Random& random, std::size_t count, const Suits& suits) {
  std::vector<std::string> chosen;
  if (count == 0 || candidates.empty()) return chosen;
  Round own(candidates);  // without the round's memory, this run's own
  Round& r = round != nullptr ? *round : own;
  for (std::size_t i = 0; i < count; ++i) {
    Round::Pick first;
    bool first_suits = true;
    if (round == nullptr && i == 0) {
      // Without the round's memory the first is drawn over the whole listing, as a single
      // picture always was (a name listed twice counting twice).
      const std::uint32_t k = random.Below(static_cast<std::uint32_t>(candidates.size()));
      first_suits = !suits || suits(i, candidates[k]);
      if (first_suits) {
        chosen.push_back(candidates[k]);
        // Nothing to look up where no other is drawn.
        if (count > 1) own.Drawn(k);
        continue;
      }
      first = {own.FirstOf(k), 0};  // the round before is new: step 0
    } else {
      first = *r.Choose(random, {});
      first_suits = !suits || suits(i, candidates[first.index]);
    }
    Round::Pick kept = first;
    if (!first_suits) {
      std::vector<std::uint32_t> passed = {first.index};
      while (passed.size() < kMaxDrawsPerPicture) {
        const std::optional<Round::Pick> next = r.Choose(random, passed);
        if (!next) break;
        if (suits(i, candidates[next->index])) {
          kept = *next;
          break;
        }
        passed.push_back(next->index);
      }
    }
    r.Keep(kept);
    chosen.push_back(candidates[kept.index]);
  }
  return chosen;
}

std::uint64_t MaxShownSize(const std::vector<std::string>& candidates) {
  std::uint64_t size = kShownHeader.size() + 1;  // the header's line may end in CR LF
  for (const std::string& name : candidates) size += formats::MaxNameLineSize(name);
  return size;
}

Round ReadShown(base::FileSystem& files, const std::string& path,
                const std::vector<std::string>& candidates, platform::ErrorReport& report) {
  Round round(candidates);
  std::unique_ptr<base::ReadableFile> file;
  if (!files.OpenForReading(path, &file).ok()) return round;
  const std::uint64_t size = file->Size();
  if (size > MaxShownSize(candidates)) {
    // Never ours, or from a round over pictures that have mostly gone: it is not read at all,
    // so that its size costs nothing.
    report.Notice("NoRepeat: " + path + " holds more than a round of the " +
                  std::to_string(candidates.size()) + " pictures can, a new round begins");
    return round;
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t n = file->Read(text.data() + at, text.size() - at);
    if (n == 0) return round;
    at += n;
  }
  // A damaged or foreign state file starts a round afresh.
  round.Read(std::move(text));
  return round;
}

void WriteShown(base::FileSystem& files, const std::string& path, const Round& round,
                platform::ErrorReport& report) {
  const base::Status written =
      base::WriteReplacement(files, path, [&](const base::PutPiece& put) { round.Write(put); });
  if (!written.ok()) {
    // The pictures are still shown; only the memory of the round is lost.
    report.Notice("NoRepeat: " + path + " not written: " + written.reason());
  }
}

std::vector<std::string> ChooseImages(const std::string& image_dir, const Choice& choice,
                                      platform::Platform& platform, std::size_t count) {
  std::vector<std::string> chosen;
  if (count == 0) return chosen;
  const bool remember = !choice.shown_file.empty();
  // The draw and the new state in one turn, so that runs at the same time each see what the
  // others took; a lock that cannot be had does not stop the draw.
  std::unique_ptr<platform::Held> turn;
  if (remember) static_cast<void>(platform.profiles.Lock(choice.settings_file, &turn));
  const std::vector<std::string> names =
      ListCandidates(image_dir, choice.patterns, choice.subfolders, platform.images);
  if (names.empty()) return chosen;
  Random random = Random::FromTimeOfDay(platform.clock.Now());
  Round round(names);
  if (remember) round = ReadShown(platform.files, choice.shown_file, names, platform.error_report);
  chosen = DrawNames(names, remember ? &round : nullptr, random, count, choice.suits);
  if (remember) WriteShown(platform.files, choice.shown_file, round, platform.error_report);
  for (std::string& name : chosen) name = image_dir + platform::kPathSeparator + name;
  return chosen;
}

std::string ChooseImage(const std::string& image_dir, const Choice& choice,
                        platform::Platform& platform) {
  std::vector<std::string> chosen = ChooseImages(image_dir, choice, platform, 1);
  return chosen.empty() ? std::string() : std::move(chosen.front());
}

std::string ChooseImage(const std::string& image_dir, platform::ImageFolder& images,
                        platform::Clock& clock) {
  const std::vector<std::string> names = ListCandidates(image_dir, images);
  if (names.empty()) return {};
  Random random = Random::FromTimeOfDay(clock.Now());
  const std::uint32_t index = random.Below(static_cast<std::uint32_t>(names.size()));
  return image_dir + platform::kPathSeparator + names[index];
}

}  // namespace imagepick
