// NoRepeat's round over one listing of candidates, kept by the candidates' places in the listing:
// a round of a million pictures costs a few bytes a picture, not a copy of every name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace imagepick {

class Random;

// The first line of a state file.
inline constexpr std::string_view kShownHeader = "Solvane shown pictures 1\n";

// Calls name(each name) for the names a state file's text holds, in order (its lines ending in
// LF or CR LF); false for a text this program did not write (a damaged or foreign file), name
// then perhaps called for some of them.
bool ForEachShownName(std::string_view text, const std::function<void(std::string_view)>& name);

// The round of runs over candidates (which outlive it): the candidates shown in this round, in
// the order shown, and those drawn in this run; each by the index of the first candidate of its
// name. The names are found through a table of their 64-bit hashes, made at the first draw or
// reading.
class Round {
 public:
  static constexpr std::uint32_t kNone = 0xffffffff;

  // A new round: nothing shown, nothing drawn.
  explicit Round(const std::vector<std::string>& candidates);
  ~Round();
  Round(Round&&) noexcept;
  Round& operator=(Round&&) noexcept;

  // The round a state file's text holds: its names in order, those that are no candidate's left
  // out and each name once; the last one named is still the one shown last. false for a text
  // this program did not write: the round stays new.
  bool Read(std::string_view text);
  // The same, the text kept for Write where it is the one Write would give for the names read
  // (each line a candidate's, once, ending in LF): the round's next state is then that text and
  // the lines of the ones shown after, no name of the round looked at again.
  bool Read(std::string&& text);
  // Calls write with the state file's text of this round, a piece at a time; stops at the first
  // false.
  bool Write(const std::function<bool(std::string_view)>& write) const;
  // The names shown in this round, in order.
  std::vector<std::string> ShownNames() const;

  // A draw not kept yet: the candidate (the first of its name) and the step of DrawAvoiding's
  // rules it was open at (0: neither shown nor drawn; 1: a new round; 2: the run's own round
  // again; 3: both; 4: the first candidate, the only one).
  struct Pick {
    std::uint32_t index = 0;
    int step = 0;
  };
  // The draw by DrawAvoiding's rules (imagepick.h) among the candidates (at least one) but those
  // in passed (first indices of their names), at the first step that has one open: the round
  // stays as it is. nullopt, without a number taken, where passed holds every one open at
  // every step.
  std::optional<Pick> Choose(Random& random, const std::vector<std::uint32_t>& passed);
  // The round after pick, drawn by Choose over the round as it is: the one drawn counts as
  // shown and as drawn in this run.
  void Keep(const Pick& pick);
  // Choose and Keep: the index of the one drawn.
  std::uint32_t Draw(Random& random);
  // The index of the first candidate of candidate i's name.
  std::uint32_t FirstOf(std::uint32_t i);
  // In a new round: candidate i (any index) counts as shown and as drawn in this run, as the
  // first draw of a run without the round's memory does.
  void Drawn(std::uint32_t i);
  // The round DrawAvoiding is given, by names: shown as a state file names them, taken the ones
  // drawn before in this run (the last of them just before), those that are no candidates left
  // out.
  void Set(const std::vector<std::string>& shown, const std::vector<std::string>& taken);
  // The names drawn in this run, in order.
  std::vector<std::string> TakenNames() const;

 private:
  class Index;
  // The index of the first candidate named name; kNone when none is.
  std::uint32_t Find(std::string_view name);
  void Made();
  // Read, counting the names the text holds.
  bool ReadNames(std::string_view text, std::size_t& names_read);
  // The next name a state file names shown: the first candidate of it, i (kNone for none).
  void Shown(std::uint32_t i);
  void Add(std::uint32_t first);
  void ClearShown();
  void ClearTaken();
  // How many candidates have none of avoid's flags, and the index of the k-th of them.
  std::size_t CountOpen(std::uint8_t avoid) const;
  std::uint32_t FindOpen(std::uint8_t avoid, std::size_t k) const;

  const std::vector<std::string>* candidates_;
  std::unique_ptr<Index> index_;
  std::vector<std::uint8_t> flags_;  // for each candidate: kRepeat, kShown, kTaken, ...
  std::vector<std::uint32_t> shown_;
  std::vector<std::uint32_t> taken_;
  std::uint32_t last_shown_ = kNone;  // the last shown, as the state names it
  // The state text read, while it is Write's text of the first kept_ of shown_.
  std::string kept_text_;
  std::size_t kept_ = 0;
};

}  // namespace imagepick
