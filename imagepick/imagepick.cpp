#include "imagepick/imagepick.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_set>

#include "formats/name_lines.h"
#include "formats/picture_formats.h"

namespace imagepick {

namespace {

constexpr std::string_view kShownHeader = "Solvane shown pictures 1\n";

// The walk below the image folder, depth first.
class Walk {
 public:
  Walk(const std::vector<std::string>& patterns, bool subfolders, platform::ImageFolder& images)
      : patterns_(patterns), subfolders_(subfolders), images_(images) {}

  void Folder(const std::string& path, const std::string& prefix, int depth) {
    if (folders_read_ >= kMaxFolders || names.size() >= kMaxCandidates) return;
    ++folders_read_;
    // A folder met again through a link (a loop, or a second link to it) is not read again:
    // known before its entries are, so that many links to a large folder cost one reading.
    if (subfolders_) {
      const std::string identity = images_.Identity(path);
      if (!identity.empty() && !seen_.insert(identity).second) return;
    }
    platform::FolderListing listing = images_.Scan(path, patterns_, subfolders_);
    for (auto& group : listing.files) {
      for (std::string& name : group) {
        if (subfolders_ && names.size() >= kMaxCandidates) return;
        names.push_back(prefix.empty() ? std::move(name) : prefix + name);
      }
    }
    if (depth >= kMaxDepth) return;
    for (const std::string& folder : listing.folders) {
      Folder(path + platform::kPathSeparator + folder, prefix + folder + platform::kPathSeparator,
             depth + 1);
    }
  }

  std::vector<std::string> names;

 private:
  const std::vector<std::string>& patterns_;
  bool subfolders_;
  platform::ImageFolder& images_;
  std::size_t folders_read_ = 0;
  std::set<std::string> seen_;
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
  walk.Folder(image_dir, "", 0);
  return std::move(walk.names);
}

std::vector<std::string> ListCandidates(const std::string& image_dir,
                                        platform::ImageFolder& images) {
  return ListCandidates(image_dir, DefaultPatterns(), false, images);
}

std::optional<std::vector<std::string>> ParseShown(std::string_view text) {
  // The header line as written, or with the CR LF of an editor such as Notepad.
  const std::string_view header = kShownHeader.substr(0, kShownHeader.size() - 1);
  if (!text.starts_with(header)) return std::nullopt;
  text.remove_prefix(header.size());
  if (text.starts_with('\r')) text.remove_prefix(1);
  if (!text.starts_with('\n')) return std::nullopt;
  text.remove_prefix(1);
  std::vector<std::string> names;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // an editor's line end
    std::optional<std::string> name = formats::DecodeNameLine(line);
    if (!name || name->empty()) return std::nullopt;
    names.push_back(std::move(*name));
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

namespace {

// One draw by DrawAvoiding's rules over the state before it. The candidates open at each of its
// steps are found once (and only when a step before has none left), so that a draw given up
// can be followed by another over the same state, without the ones given up, for the price of
// one draw.
class RoundDraw {
 public:
  // A candidate drawn: its index (the first of its name) and the step it was open at.
  struct Pick {
    std::size_t index = 0;
    int step = 0;
  };

  // first[i]: whether candidates[i] is the first of its name (FirstOfEachName).
  RoundDraw(const std::vector<std::string>& candidates, const std::vector<bool>& first,
            const std::vector<std::string>& shown, const std::vector<std::string>& taken)
      : candidates_(candidates),
        first_(first),
        taken_(taken),
        last_(!taken.empty()  ? taken.back()
              : shown.empty() ? std::string()
                              : shown.back()) {
    // Pictures gone from the folder drop out of the round.
    std::unordered_set<std::string_view> present;
    if (!shown.empty()) {
      present.reserve(candidates.size());
      present.insert(candidates.begin(), candidates.end());
    }
    still_.reserve(shown.size());
    for (const std::string& name : shown) {
      if (present.contains(name) && !shown_set_.contains(name)) {
        still_.push_back(name);
        shown_set_.insert(still_.back());
      }
    }
    taken_set_.insert(taken_.begin(), taken_.end());
  }

  // The candidate drawn with random's next number among those open at the first step that has
  // one not in passed (indices as Pick gives them, in ascending order); nullopt, without a
  // number taken, when passed holds every one open at every step. With passed empty, the draw
  // DrawAvoiding makes.
  std::optional<Pick> Draw(Random& random, const std::vector<std::size_t>& passed) {
    for (int step = 0; step < kSteps; ++step) {
      const std::vector<std::size_t>& open = Open(step);
      // Where the ones passed over lie among the open ones, in order.
      std::vector<std::size_t> at;
      for (std::size_t index : passed) {
        const auto it = std::lower_bound(open.begin(), open.end(), index);
        if (it != open.end() && *it == index) {
          at.push_back(static_cast<std::size_t>(it - open.begin()));
        }
      }
      if (open.size() == at.size()) continue;
      std::size_t k = random.Below(static_cast<std::uint32_t>(open.size() - at.size()));
      for (std::size_t a : at) {
        if (a > k) break;
        ++k;
      }
      return Pick{open[k], step};
    }
    return std::nullopt;
  }

  // The state after pick: the round and this run's draws as DrawAvoiding leaves them.
  void Keep(const Pick& pick, std::vector<std::string>& shown,
            std::vector<std::string>& taken) const {
    // Step 1 begins a new round, step 2 the run's own round again, step 3 and 4 both.
    shown = pick.step == 1 || pick.step >= 3 ? std::vector<std::string>() : still_;
    taken = pick.step >= 2 ? std::vector<std::string>() : taken_;
    shown.push_back(candidates_[pick.index]);
    taken.push_back(candidates_[pick.index]);
  }

 private:
  static constexpr int kSteps = 5;

  // The candidates open at a step, each name once (its first index), in candidate order.
  const std::vector<std::size_t>& Open(int step) {
    std::optional<std::vector<std::size_t>>& open = open_[step];
    if (open) return *open;
    open.emplace();
    const auto gather = [&](auto keep) {
      for (std::size_t i = 0; i < candidates_.size(); ++i) {
        if (first_[i] && keep(candidates_[i])) open->push_back(i);
      }
    };
    const auto shown = [&](const std::string& n) {
      return !shown_set_.empty() && shown_set_.contains(n);
    };
    const auto taken = [&](const std::string& n) {
      return !taken_set_.empty() && taken_set_.contains(n);
    };
    switch (step) {
      case 0:  // neither shown in this round nor drawn in this run
        gather([&](const std::string& n) { return !shown(n) && !taken(n); });
        break;
      case 1:  // every one not drawn in this run was shown: a new round, which does not begin
               // with the one just shown
        gather([&](const std::string& n) { return !taken(n) && n != last_; });
        break;
      case 2:  // the run has drawn every candidate: its own round begins again, over the ones
               // the round of runs has not shown yet where there are such
        gather([&](const std::string& n) { return !shown(n) && n != last_; });
        break;
      case 3:
        gather([&](const std::string& n) { return n != last_; });
        break;
      default:
        if (!candidates_.empty()) open->push_back(0);
        break;
    }
    return *open;
  }

  const std::vector<std::string>& candidates_;
  const std::vector<bool>& first_;
  std::vector<std::string> taken_;
  std::string last_;
  std::vector<std::string> still_;  // the round's names that are still there, each once
  std::unordered_set<std::string_view> shown_set_;
  std::unordered_set<std::string_view> taken_set_;
  std::optional<std::vector<std::size_t>> open_[kSteps];
};

// Whether each candidate is the first of its name: a name listed twice is open once. An open
// table of indices, twice as large as the candidates at least: a million names cost no more
// than one pass of hashing.
std::vector<bool> FirstOfEachName(const std::vector<std::string>& candidates) {
  std::vector<bool> first(candidates.size());
  std::size_t slots = 2;
  while (slots < 2 * candidates.size()) slots *= 2;
  constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  std::vector<std::uint32_t> table(slots, kEmpty);
  const std::hash<std::string_view> hash;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::size_t at = hash(candidates[i]) & (slots - 1);
    while (table[at] != kEmpty && candidates[table[at]] != candidates[i])
      at = (at + 1) & (slots - 1);
    first[i] = table[at] == kEmpty;
    if (first[i]) table[at] = static_cast<std::uint32_t>(i);
  }
  return first;
}

// The index of the first candidate named name (which is one of them).
std::size_t FirstIndexOf(const std::vector<std::string>& candidates, const std::string& name) {
  return static_cast<std::size_t>(std::find(candidates.begin(), candidates.end(), name) -
                                  candidates.begin());
}

}  // namespace

std::string DrawAvoiding(const std::vector<std::string>& candidates,
                         std::vector<std::string>& shown, std::vector<std::string>& taken,
                         Random& random) {
  const std::vector<bool> first = FirstOfEachName(candidates);
  RoundDraw draw(candidates, first, shown, taken);
  const RoundDraw::Pick pick = *draw.Draw(random, {});
  draw.Keep(pick, shown, taken);
  return candidates[pick.index];
}

std::vector<std::string> DrawNames(const std::vector<std::string>& candidates,
                                   std::vector<std::string>* shown, Random& random,
                                   std::size_t count, const Suits& suits) {
  std::vector<std::string> chosen;
  if (count == 0 || candidates.empty()) return chosen;
  std::vector<std::string> own;  // without the round's memory, this run's own
  std::vector<std::string> taken;
  std::vector<std::string>& round = shown != nullptr ? *shown : own;
  std::optional<std::vector<bool>> first_of_name;  // found once, where a draw needs it
  const auto first_of = [&]() -> const std::vector<bool>& {
    if (!first_of_name) first_of_name = FirstOfEachName(candidates);
    return *first_of_name;
  };
  for (std::size_t i = 0; i < count; ++i) {
    // Without the round's memory the first is drawn over the whole listing, as a single picture
    // always was (a name listed twice counting twice).
    const bool over_all = shown == nullptr && i == 0;
    if (!suits) {
      if (over_all) {
        chosen.push_back(candidates[random.Below(static_cast<std::uint32_t>(candidates.size()))]);
        own = taken = chosen;
      } else {
        chosen.push_back(DrawAvoiding(candidates, round, taken, random));
      }
      continue;
    }
    // Made only where it is needed: a first draw over all that suits costs no more than it
    // did.
    std::optional<RoundDraw> draw;
    RoundDraw::Pick first;
    if (over_all) {
      const std::string& name =
          candidates[random.Below(static_cast<std::uint32_t>(candidates.size()))];
      first = {FirstIndexOf(candidates, name), 0};  // the state before is empty: step 0
    } else {
      first = *draw.emplace(candidates, first_of(), round, taken).Draw(random, {});
    }
    RoundDraw::Pick kept = first;
    if (!suits(i, candidates[first.index])) {
      if (!draw) draw.emplace(candidates, first_of(), round, taken);
      std::vector<std::size_t> passed = {first.index};
      while (passed.size() < kMaxDrawsPerPicture) {
        const std::optional<RoundDraw::Pick> next = draw->Draw(random, passed);
        if (!next) break;
        if (suits(i, candidates[next->index])) {
          kept = *next;
          break;
        }
        passed.insert(std::upper_bound(passed.begin(), passed.end(), next->index), next->index);
      }
    }
    if (draw) {
      draw->Keep(kept, round, taken);
    } else {
      round = taken = {candidates[kept.index]};
    }
    chosen.push_back(candidates[kept.index]);
  }
  return chosen;
}

std::uint64_t MaxShownSize(const std::vector<std::string>& candidates) {
  std::uint64_t size = kShownHeader.size() + 1;  // the header's line may end in CR LF
  for (const std::string& name : candidates) size += formats::MaxNameLineSize(name);
  return size;
}

std::vector<std::string> ReadShown(base::FileSystem& files, const std::string& path,
                                   const std::vector<std::string>& candidates,
                                   platform::ErrorReport& report) {
  std::unique_ptr<base::ReadableFile> file;
  if (!files.OpenForReading(path, &file).ok()) return {};
  const std::uint64_t size = file->Size();
  if (size > MaxShownSize(candidates)) {
    // Never ours, or from a round over pictures that have mostly gone: it is not read at all,
    // so that its size costs nothing.
    report.Notice("NoRepeat: " + path + " holds more than a round of the " +
                  std::to_string(candidates.size()) + " pictures can, a new round begins");
    return {};
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t n = file->Read(text.data() + at, text.size() - at);
    if (n == 0) return {};
    at += n;
  }
  // A damaged or foreign state file starts a round afresh.
  return ParseShown(text).value_or(std::vector<std::string>{});
}

void WriteShown(base::FileSystem& files, const std::string& path,
                const std::vector<std::string>& shown, platform::ErrorReport& report) {
  const std::string text = ShownText(shown);
  std::unique_ptr<base::WritableFile> out;
  base::Status written = files.CreateReplacement(path, &out);
  if (written.ok()) written = out->Write(text.data(), text.size());
  if (written.ok()) written = out->Commit();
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
  std::vector<std::string> shown;
  if (remember) shown = ReadShown(platform.files, choice.shown_file, names, platform.error_report);
  chosen = DrawNames(names, remember ? &shown : nullptr, random, count, choice.suits);
  if (remember) WriteShown(platform.files, choice.shown_file, shown, platform.error_report);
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
