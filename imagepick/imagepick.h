// The image choice: the candidate images of the image folder and the draw among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imagepick/round.h"
#include "platform/platform.h"

namespace imagepick {

// The draw's generator: each draw advances the seed by seed * 134775813 + 1 and takes the
// upper 32 bits of n times the new seed.
class Random {
 public:
  explicit Random(std::uint32_t seed) : seed_(seed) {}
  // Seeded from the UTC time of day in milliseconds.
  static Random FromTimeOfDay(platform::TimeOfDay time);

  // An index below n (n >= 1).
  std::uint32_t Below(std::uint32_t n);

 private:
  std::uint32_t seed_;
};

// "*.bmp", "*.jpg", "*.jpeg": the passes when the settings name no extensions.
std::vector<std::string> DefaultPatterns();

// The passes for an "Extensions" setting: "*." and each extension it names that has a decoder,
// in its order. An extension without one is left out, with a notice to report naming it.
// Absent or empty (no extension named at all): the default passes; the default passes too,
// with a notice saying so, when it names no extension with a decoder.
std::vector<std::string> PatternsFor(std::string_view extensions, platform::ErrorReport& report);

// How far below the image folder the sub-folders are searched, and how much is gathered at
// most; what lies beyond is left out.
inline constexpr int kMaxDepth = 16;                    // folders below the image folder
inline constexpr std::size_t kMaxFolders = 10000;       // folders read, the image folder too
inline constexpr std::size_t kMaxCandidates = 1000000;  // names gathered

// The names of the plain files directly inside image_dir matching each pattern in turn, each
// group in the order the folder delivers it; with subfolders, then the same for each folder
// below, depth first in the order the folders are delivered, named relative to image_dir
// (hidden folders left out, each folder read once however many links lead to it, within the
// bounds above). image_dir is taken as it is.
std::vector<std::string> ListCandidates(const std::string& image_dir,
                                        const std::vector<std::string>& patterns, bool subfolders,
                                        platform::ImageFolder& images);
// The default passes, the image folder alone.
std::vector<std::string> ListCandidates(const std::string& image_dir,
                                        platform::ImageFolder& images);

// Whether a candidate (its name relative to the image folder) suits the draw-th picture of a
// run (0 for the first): a picture that does not is passed over while others are left to try.
using Suits = std::function<bool(std::size_t draw, const std::string& name)>;

// The most candidates drawn for one picture when they do not suit it, the first one included:
// each is looked at (a header read), so the cost of a draw stays bounded in any folder.
inline constexpr std::size_t kMaxDrawsPerPicture = 64;

// What the settings ask of the choice.
struct Choice {
  std::vector<std::string> patterns = DefaultPatterns();
  bool subfolders = false;
  // Every candidate once before any comes again: the names shown in this round are kept in
  // shown_file, read and replaced under the lock of settings_file. Empty: every draw is over
  // all candidates.
  std::string shown_file;
  std::string settings_file;
  // Empty: every draw as it comes. Else what each picture prefers (DrawNames).
  Suits suits;
};

// The full path of one candidate drawn at random (image_dir, separator, name), or "" when
// there is none. The clock is read only when there is something to draw from.
std::string ChooseImage(const std::string& image_dir, const Choice& choice,
                        platform::Platform& platform);
// count candidates drawn at random, one after another (full paths as ChooseImage gives them), or
// none when there is nothing to draw from. The first is the one ChooseImage draws; each later one
// is a candidate not drawn before in this run while there are such (see DrawAvoiding). With
// choice.shown_file every one drawn counts as shown, and the state is written once, at once:
// a run that writes its bitmaps afterwards lists, reads the state, draws and writes the state
// itself (ListCandidates, ReadShown, DrawNames, WriteShown), so that only a run whose pictures
// were written uses the round up. With choice.suits each is drawn as DrawNames says.
std::vector<std::string> ChooseImages(const std::string& image_dir, const Choice& choice,
                                      platform::Platform& platform, std::size_t count);
// The default passes, no sub-folders, no memory of earlier runs.
std::string ChooseImage(const std::string& image_dir, platform::ImageFolder& images,
                        platform::Clock& clock);

// The round of runs kept in the state file path, for a draw among candidates: the names shown
// in it (Round: those that are no candidates left out), or a new round when the file is
// missing, unreadable, damaged or foreign. A file larger than a round of the candidates can be
// (MaxShownSize) is not read: a new round, with a notice to report.
Round ReadShown(base::FileSystem& files, const std::string& path,
                const std::vector<std::string>& candidates, platform::ErrorReport& report);
// The size of the largest state file that a round of candidates gives, each name as long as
// its line can be.
std::uint64_t MaxShownSize(const std::vector<std::string>& candidates);
// Replaces the state file path with the names shown in round; where it cannot be written, a
// notice to report says so, and the run goes on.
void WriteShown(base::FileSystem& files, const std::string& path, const Round& round,
                platform::ErrorReport& report);
// count of candidates drawn as ChooseImages draws them (bare names), none when there are none.
// With round (the round of runs, over these candidates) every one drawn joins it; without, the
// first is drawn over all candidates and the others avoid those drawn before in this run
// (DrawAvoiding).
//
// With suits, each picture's first candidate is still the one drawn so; when it does not suit
// that picture, the same random sequence goes on drawing by the same rules, over the state as
// it was before that picture's first draw, from the candidates not yet drawn for it, until one
// suits or kMaxDrawsPerPicture have been drawn for it or none is left; the first one that
// suits is the picture's, and where none does its first draw stands. Only the pictures kept
// count as drawn and as shown. Without suits: exactly the draws above.
std::vector<std::string> DrawNames(const std::vector<std::string>& candidates, Round* round,
                                   Random& random, std::size_t count, const Suits& suits = {});

// The names shown in the current round, in the order shown, from the text of a state file (its
// lines ending in LF or CR LF); nullopt for a text this program did not write (a damaged or
// foreign file).
std::optional<std::vector<std::string>> ParseShown(std::string_view text);
// The text of a state file holding names.
std::string ShownText(const std::vector<std::string>& names);

// Of candidates, the one the round's draw gives: the draw is over the candidates not in shown
// (in candidate order); when none is left a new round begins, over all but the last shown
// (unless that is the only one). shown becomes the names shown in the round after this draw.
std::string DrawUnshown(const std::vector<std::string>& candidates, std::vector<std::string>& shown,
                        Random& random);

// The same, also keeping clear of taken, the ones drawn before in this run (the last of them the
// one drawn just before): the draw is over the candidates neither shown nor taken; when every
// one not taken was shown, a new round begins over those; when every candidate was taken, the
// run's own round begins again (taken emptied) over the ones not shown, else over all, never
// with the one drawn just before unless it is the only one. The one drawn joins shown and taken.
// With taken empty, exactly DrawUnshown.
std::string DrawAvoiding(const std::vector<std::string>& candidates,
                         std::vector<std::string>& shown, std::vector<std::string>& taken,
                         Random& random);

}  // namespace imagepick
