#include "imagepick/round.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <optional>
#include <utility>

#include "formats/name_lines.h"
#include "imagepick/imagepick.h"

namespace imagepick {

namespace {

// What a candidate is to the round.
constexpr std::uint8_t kRepeat = 1;  // a later candidate of a name listed before
constexpr std::uint8_t kShown = 2;   // shown in this round
constexpr std::uint8_t kTaken = 4;   // drawn in this run
constexpr std::uint8_t kPassed = 8;  // passed over by the draw looking now
constexpr std::uint8_t kLast = 16;   // the one shown last, while a draw looks

// 64 bits of a name: eight bytes at a time, every bit of the result depending on every bit of
// the name.
std::uint64_t Hash(std::string_view name) {
  constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15u;
  std::uint64_t h = name.size() * kMultiplier;
  std::size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, name.data() + at, 8);
    h = std::rotl((h ^ chunk) * kMultiplier, 29);
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, name.data() + at, name.size() - at);
  h = (h ^ tail) * kMultiplier;
  // splitmix64's last mix.
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9u;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebu;
  return h ^ (h >> 31);
}

// How many names ahead of the one looked up its memory is asked for at each stage: the waits
// for names and slots far apart in memory overlap, where one after another they would add up.
constexpr std::size_t kAhead = 16;

}  // namespace

// The candidates by name: open addressing over 32-bit slots, at least a third of them empty,
// each holding a first index in its low bits and as many of the upper half of the name's hash
// as the rest can hold, so that a name is compared only where those match. Four bytes a slot
// rather than eight halve the table that every name's slot is looked for in at random.
class Round::Index {
 public:
  // Marks in flags the candidates whose name came before.
  Index(const std::vector<std::string>& candidates, std::vector<std::uint8_t>& flags)
      : candidates_(candidates) {
    const std::size_t n = candidates.size();
    const std::size_t wanted = std::max<std::size_t>(16, n + n / 2);
    slots_.assign(std::bit_ceil(wanted), kEmpty);
    mask_ = slots_.size() - 1;
    // Below n < 2^bits every index leaves a slot other than kEmpty.
    index_mask_ = static_cast<std::uint32_t>((std::uint64_t{1} << std::bit_width(n)) - 1);
    // Two stages ahead a name is asked for, one ahead it is hashed and its slot asked for.
    std::uint64_t hashes[kAhead];
    for (std::size_t j = 0; j < n + kAhead; ++j) {
      if (j >= kAhead) {
        const std::size_t i = j - kAhead;
        if (Place(candidates[i], hashes[i % kAhead], i) != i) flags[i] |= kRepeat;
      }
      if (j + kAhead < n) __builtin_prefetch(candidates[j + kAhead].data());
      if (j < n) hashes[j % kAhead] = Ask(candidates[j]);
    }
  }

  // Calls found(j, the first index of name(j) or kNone) for each of the n names, in order.
  template <typename Name, typename Found>
  void FindEach(std::size_t n, Name name, Found found) const {
    // Three stages ahead a name is hashed and its slot asked for; two ahead the slot is looked
    // at and its candidate asked for; one ahead the candidate's name; then they are compared.
    struct Pending {
      std::uint64_t hash = 0;
      std::size_t at = 0;
      std::uint32_t slot = kEmpty;
    } pending[4 * kAhead];
    const auto look = [&](std::size_t j) -> Pending& { return pending[j % (4 * kAhead)]; };
    for (std::size_t j = 0; j < n + 3 * kAhead; ++j) {
      if (j < n) {
        Pending& l = look(j);
        l.hash = Ask(name(j));
      }
      if (j >= kAhead && j - kAhead < n) {
        Pending& l = look(j - kAhead);
        const std::uint32_t tag = TagOf(l.hash);
        l.at = StartOf(l.hash);
        while (slots_[l.at] != kEmpty && (slots_[l.at] & ~index_mask_) != tag) {
          l.at = (l.at + 1) & mask_;
        }
        l.slot = slots_[l.at];
        if (l.slot != kEmpty) __builtin_prefetch(&candidates_[IndexOf(l.slot)]);
      }
      if (j >= 2 * kAhead && j - 2 * kAhead < n) {
        const Pending& l = look(j - 2 * kAhead);
        if (l.slot != kEmpty) __builtin_prefetch(candidates_[IndexOf(l.slot)].data());
      }
      if (j >= 3 * kAhead) {
        const std::size_t i = j - 3 * kAhead;
        const Pending& l = look(i);
        const std::string_view n_i = name(i);
        if (l.slot == kEmpty) {
          found(i, kNone);
        } else if (candidates_[IndexOf(l.slot)] == n_i) {
          found(i, static_cast<std::uint32_t>(IndexOf(l.slot)));
        } else {
          found(i, Look(n_i, l.hash, (l.at + 1) & mask_));  // the same tag, another name
        }
      }
    }
  }

  std::uint32_t Find(std::string_view name) const { return Look(name, Hash(name), kStart); }

 private:
  static constexpr std::uint32_t kEmpty = 0xffffffffu;
  static constexpr std::size_t kStart = ~std::size_t{0};  // the slot of the hash

  std::size_t StartOf(std::uint64_t h) const { return static_cast<std::size_t>(h) & mask_; }
  // The slot's bits of h's upper half that its index leaves.
  std::uint32_t TagOf(std::uint64_t h) const {
    return static_cast<std::uint32_t>(h >> 32) & ~index_mask_;
  }
  std::size_t IndexOf(std::uint32_t slot) const { return slot & index_mask_; }
  // name's hash, its first slot asked for.
  std::uint64_t Ask(std::string_view name) const {
    const std::uint64_t h = Hash(name);
    __builtin_prefetch(&slots_[StartOf(h)]);
    return h;
  }
  // Candidate i, named name of hash h, in its slot: the first index of its name.
  std::size_t Place(const std::string& name, std::uint64_t h, std::size_t i) {
    const std::uint32_t tag = TagOf(h);
    for (std::size_t at = StartOf(h);; at = (at + 1) & mask_) {
      const std::uint32_t slot = slots_[at];
      if (slot == kEmpty) {
        slots_[at] = tag | static_cast<std::uint32_t>(i);
        return i;
      }
      if ((slot & ~index_mask_) == tag && candidates_[IndexOf(slot)] == name) {
        return IndexOf(slot);
      }
    }
  }
  // The first index of name, of hash h, probing from slot at (kStart: its own).
  std::uint32_t Look(std::string_view name, std::uint64_t h, std::size_t at) const {
    const std::uint32_t tag = TagOf(h);
    for (at = at == kStart ? StartOf(h) : at;; at = (at + 1) & mask_) {
      const std::uint32_t slot = slots_[at];
      if (slot == kEmpty) return kNone;
      if ((slot & ~index_mask_) == tag && candidates_[IndexOf(slot)] == name) {
        return static_cast<std::uint32_t>(IndexOf(slot));
      }
    }
  }

  const std::vector<std::string>& candidates_;
  std::vector<std::uint32_t> slots_;
  std::size_t mask_;
  std::uint32_t index_mask_;
};

bool ForEachShownName(std::string_view text, const std::function<void(std::string_view)>& name) {
  // The header line as written, or with the CR LF of an editor such as Notepad.
  const std::string_view header = kShownHeader.substr(0, kShownHeader.size() - 1);
  if (!text.starts_with(header)) return false;
  text.remove_prefix(header.size());
  if (text.starts_with('\r')) text.remove_prefix(1);
  if (!text.starts_with('\n')) return false;
  text.remove_prefix(1);
  std::string decoded;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // cut short
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // an editor's line end
    if (line.find('%') != std::string_view::npos) {
      std::optional<std::string> d = formats::DecodeNameLine(line);
      if (!d) return false;
      decoded = std::move(*d);
      line = decoded;
    }
    if (line.empty()) return false;
    name(line);
  }
  return true;
}

Round::Round(const std::vector<std::string>& candidates) : candidates_(&candidates) {}
Round::~Round() = default;
Round::Round(Round&&) noexcept = default;
Round& Round::operator=(Round&&) noexcept = default;

void Round::Made() {
  if (index_) return;
  flags_.assign(candidates_->size(), 0);
  index_ = std::make_unique<Index>(*candidates_, flags_);
}

std::uint32_t Round::Find(std::string_view name) {
  Made();
  return index_->Find(name);
}

bool Round::ReadNames(std::string_view text, std::size_t& names_read) {
  Made();
  ClearShown();
  ClearTaken();
  last_shown_ = kNone;
  // The names a few thousand at a time; those decoded from their line kept until looked up.
  constexpr std::size_t kChunk = 4096;
  std::vector<std::string_view> names;
  std::deque<std::string> decoded;
  const auto look_up = [&] {
    index_->FindEach(
        names.size(), [&](std::size_t j) { return names[j]; },
        [&](std::size_t, std::uint32_t first) { Shown(first); });
    names.clear();
    decoded.clear();
  };
  const std::less<const char*> before;
  const bool ours = ForEachShownName(text, [&](std::string_view name) {
    if (before(name.data(), text.data()) || !before(name.data(), text.data() + text.size())) {
      name = decoded.emplace_back(name);
    }
    names.push_back(name);
    ++names_read;
    if (names.size() == kChunk) look_up();
  });
  look_up();
  if (!ours) {
    ClearShown();
    last_shown_ = kNone;
  }
  return ours;
}

bool Round::Read(std::string_view text) {
  std::size_t names = 0;
  return ReadNames(text, names);
}

bool Round::Read(std::string&& text) {
  std::size_t names = 0;
  if (!ReadNames(text, names)) return false;
  // Every line a name found, none named twice: the header and each line are as Write puts them,
  // but for a CR (an editor's line end, or one in a name, which Write codes).
  if (shown_.size() == names && text.find('\r') == std::string::npos) {
    kept_ = shown_.size();
    kept_text_ = std::move(text);
  }
  return true;
}

bool Round::Write(const std::function<bool(std::string_view)>& write) const {
  // Pieces of a megabyte or more, which the file system is asked to give room for before each
  // is written: ext4 allocates a file's delayed blocks synchronously when the file is renamed
  // over the state file before it, which for a round of a million names cost milliseconds.
  constexpr std::size_t kPiece = 1 << 20;
  const std::vector<std::string>& c = *candidates_;
  std::string text(kept_ > 0 ? std::string_view() : kShownHeader);
  if (kept_ > 0 && !write(kept_text_)) return false;
  for (std::size_t j = kept_; j < shown_.size(); ++j) {
    // The names lie wherever the listing put them: each asked for ahead, in two steps.
    if (j + 2 * kAhead < shown_.size()) __builtin_prefetch(&c[shown_[j + 2 * kAhead]]);
    if (j + kAhead < shown_.size()) __builtin_prefetch(c[shown_[j + kAhead]].data());
    formats::AppendNameLine(text, c[shown_[j]]);
    if (text.size() >= kPiece) {
      if (!write(text)) return false;
      text.clear();
    }
  }
  return text.empty() || write(text);
}

std::vector<std::string> Round::ShownNames() const {
  std::vector<std::string> names;
  for (std::uint32_t i : shown_) names.push_back((*candidates_)[i]);
  return names;
}

void Round::Shown(std::uint32_t i) {
  // Names gone from the folder drop out, and a name again stays where it was first.
  last_shown_ = i;
  if (i != kNone && (flags_[i] & kShown) == 0) {
    flags_[i] |= kShown;
    shown_.push_back(i);
  }
}

void Round::Add(std::uint32_t first) {
  flags_[first] |= kShown | kTaken;
  shown_.push_back(first);
  taken_.push_back(first);
  last_shown_ = first;
}

void Round::ClearShown() {
  for (std::uint32_t i : shown_) flags_[i] &= static_cast<std::uint8_t>(~kShown);
  shown_.clear();
  kept_ = 0;
  kept_text_ = std::string();
}

void Round::ClearTaken() {
  for (std::uint32_t i : taken_) flags_[i] &= static_cast<std::uint8_t>(~kTaken);
  taken_.clear();
}

void Round::Set(const std::vector<std::string>& shown, const std::vector<std::string>& taken) {
  Made();
  ClearShown();
  ClearTaken();
  last_shown_ = kNone;
  for (const std::string& name : shown) Shown(index_->Find(name));
  for (const std::string& name : taken) {
    const std::uint32_t i = index_->Find(name);
    if (i != kNone && (flags_[i] & kTaken) == 0) {
      flags_[i] |= kTaken;
      taken_.push_back(i);
    }
  }
}

std::vector<std::string> Round::TakenNames() const {
  std::vector<std::string> names;
  for (std::uint32_t i : taken_) names.push_back((*candidates_)[i]);
  return names;
}

std::optional<Round::Pick> Round::Choose(Random& random, const std::vector<std::uint32_t>& passed) {
  Made();
  const std::uint32_t last = !taken_.empty() ? taken_.back() : last_shown_;
  // The ones passed over and the one shown last flagged while the draw looks.
  for (std::uint32_t i : passed) flags_[i] |= kPassed;
  if (last != kNone) flags_[last] |= kLast;
  // At each step the candidates open: each name once (its first), in candidate order, none
  // with a flag of the step's.
  static constexpr std::uint8_t kSteps[] = {
      kRepeat | kPassed | kShown | kTaken,  // neither shown in this round nor drawn in this run
      // Every one not drawn in this run was shown: a new round, which does not begin with the
      // one just shown.
      kRepeat | kPassed | kTaken | kLast,
      // The run has drawn every candidate: its own round begins again, over the ones the round
      // of runs has not shown yet where there are such.
      kRepeat | kPassed | kShown | kLast,
      kRepeat | kPassed | kLast,  // both
  };
  std::optional<Pick> pick;
  for (int step = 0; step < 4 && !pick; ++step) {
    const std::size_t open = CountOpen(kSteps[step]);
    if (open == 0) continue;
    const std::uint32_t k = random.Below(static_cast<std::uint32_t>(open));
    pick = Pick{FindOpen(kSteps[step], k), step};
  }
  // The first candidate, where it is the only one left.
  if (!pick && (flags_[0] & kPassed) == 0) {
    random.Below(1);
    pick = Pick{0, 4};
  }
  for (std::uint32_t i : passed) flags_[i] &= static_cast<std::uint8_t>(~kPassed);
  if (last != kNone) flags_[last] &= static_cast<std::uint8_t>(~kLast);
  return pick;
}

void Round::Keep(const Pick& pick) {
  Made();
  // Step 1 begins a new round, step 2 the run's own round again, steps 3 and 4 both.
  if (pick.step == 1 || pick.step >= 3) ClearShown();
  if (pick.step >= 2) ClearTaken();
  Add(pick.index);
}

std::uint32_t Round::Draw(Random& random) {
  const Pick pick = *Choose(random, {});
  Keep(pick);
  return pick.index;
}

std::uint32_t Round::FirstOf(std::uint32_t i) {
  Made();
  return (flags_[i] & kRepeat) == 0 ? i : index_->Find((*candidates_)[i]);
}

void Round::Drawn(std::uint32_t i) { Keep(Pick{FirstOf(i), 0}); }

namespace {

// Of 8 flag bytes, a byte 0x80 where any of avoid's bits is set, else 0.
std::uint64_t Closed(std::uint64_t word, std::uint8_t avoid) {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fu;
  const std::uint64_t t = word & (0x0101010101010101u * avoid);
  return (((t & kLow7) + kLow7) | t) & ~kLow7;
}

}  // namespace

std::size_t Round::CountOpen(std::uint8_t avoid) const {
  // Eight candidates at a time.
  const std::size_t n = flags_.size();
  std::size_t closed = 0, i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, flags_.data() + i, 8);
    closed += static_cast<std::size_t>(std::popcount(Closed(word, avoid)));
  }
  for (; i < n; ++i) closed += (flags_[i] & avoid) != 0;
  return n - closed;
}

std::uint32_t Round::FindOpen(std::uint8_t avoid, std::size_t k) const {
  const std::size_t n = flags_.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, flags_.data() + i, 8);
    const std::size_t open = 8 - static_cast<std::size_t>(std::popcount(Closed(word, avoid)));
    if (k < open) break;
    k -= open;
  }
  for (;; ++i) {
    if ((flags_[i] & avoid) != 0) continue;
    if (k-- == 0) return static_cast<std::uint32_t>(i);
  }
}

}  // namespace imagepick
