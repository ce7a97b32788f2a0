#include "imagepick/imagepick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/name_lines.h"
#include "platform/memory/memory_platform.h"
#include "platform/testing/wrappers.h"

namespace imagepick {
namespace {

using platform::TimeOfDay;
using platform::memory::MemoryPlatform;
using platform::testing::FrozenClock;

using Names = std::vector<std::string>;

constexpr TimeOfDay kWorked{12, 34, 56, 789};
constexpr TimeOfDay kMidnight{0, 0, 0, 0};

const std::string kSep(1, platform::kPathSeparator);

// The search the folder is asked for: the folder, the separator, the pattern.
std::string Search(const std::string& folder, const std::string& pattern) {
  return folder + kSep + pattern;
}

// Records every search (a reading of a folder for several patterns counts as one search per
// pattern) and every folder read; forward = false: every listing is empty without the folder
// being asked.
class RecordingFolder : public platform::testing::ImageFolderWrapper {
 public:
  explicit RecordingFolder(platform::ImageFolder& target, bool forward = true)
      : ImageFolderWrapper(target), forward_(forward) {}
  platform::FolderListing Scan(const std::string& folder, const Names& patterns,
                               bool with_folders) override {
    for (const std::string& pattern : patterns) texts.push_back(Search(folder, pattern));
    folders.push_back(folder);
    if (!forward_) return {};
    return ImageFolderWrapper::Scan(folder, patterns, with_folders);
  }
  Names texts;
  Names folders;

 private:
  bool forward_;
};

// Delivers fixed names for fixed searches, in the order given; other searches find nothing.
class ScriptedFolder : public platform::ImageFolder {
 public:
  explicit ScriptedFolder(std::map<std::string, Names> script) : script_(std::move(script)) {}
  platform::FolderListing Scan(const std::string& folder, const Names& patterns, bool) override {
    platform::FolderListing listing;
    for (const std::string& pattern : patterns) {
      auto it = script_.find(Search(folder, pattern));
      listing.files.push_back(it == script_.end() ? Names{} : it->second);
    }
    return listing;
  }

 private:
  std::map<std::string, Names> script_;
};

class ImageFolderTest : public ::testing::Test {
 protected:
  void Touch(std::initializer_list<const char*> names) {
    for (const char* n : names) memory_.AddFile(Search(dir_, n), "x");
  }
  MemoryPlatform memory_;
  const std::string dir_ = "pictures";
  RecordingFolder search_{memory_.platform().images};
};

TEST_F(ImageFolderTest, GroupsFollowThePatternOrder) {
  Touch({"b.jpg", "c.jpeg", "a.bmp"});
  EXPECT_EQ(ListCandidates(dir_, search_), (Names{"a.bmp", "b.jpg", "c.jpeg"}));
  EXPECT_EQ(search_.texts,
            (Names{Search(dir_, "*.bmp"), Search(dir_, "*.jpg"), Search(dir_, "*.jpeg")}));
}

TEST_F(ImageFolderTest, WhichEntriesAreCandidates) {
  Touch({"PHOTO.JPG", "Scan.Bmp", "x.jpeg", "a.b.jpg", "y.JpEg", "ro.bmp", "x.gif", "x.png",
         "x.jpe", "x.bmp.txt", "bmp"});
  memory_.SetReadOnly(Search(dir_, "ro.bmp"));
  // Hidden entries, folders and what is no plain file are never candidates.
  for (const char* other : {".hidden.bmp", ".jpg", "fifo.jpg", "dangling.jpg", "folder.jpeg"}) {
    memory_.AddHiddenEntry(Search(dir_, other));
  }
  memory_.AddFile(Search(Search(dir_, "x.bmp"), "in.bmp"), "x");
  memory_.AddFile(Search(Search(dir_, "sub"), "in.jpg"), "x");
  EXPECT_EQ(ListCandidates(dir_, search_),
            (Names{"Scan.Bmp", "ro.bmp", "PHOTO.JPG", "a.b.jpg", "x.jpeg", "y.JpEg"}));
}

TEST(ChooseImage, SearchTextsAreTheFolderAndThePatternJoined) {
  const std::string pictures = kSep + "pictures";
  struct Case {
    std::string image_dir;
    Names texts;
  } cases[] = {
      {pictures,
       {pictures + kSep + "*.bmp", pictures + kSep + "*.jpg", pictures + kSep + "*.jpeg"}},
      {pictures + kSep,
       {pictures + kSep + kSep + "*.bmp", pictures + kSep + kSep + "*.jpg",
        pictures + kSep + kSep + "*.jpeg"}},
      {"", {kSep + "*.bmp", kSep + "*.jpg", kSep + "*.jpeg"}},
      {"rel dir ",
       {"rel dir " + kSep + "*.bmp", "rel dir " + kSep + "*.jpg", "rel dir " + kSep + "*.jpeg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image_dir);
    MemoryPlatform memory;
    RecordingFolder search(memory.platform().images, false);
    FrozenClock clock(kWorked);
    EXPECT_EQ(ChooseImage(c.image_dir, search, clock), "");
    EXPECT_EQ(search.texts, c.texts);
    EXPECT_EQ(clock.reads, 0);
  }
}

TEST_F(ImageFolderTest, TrailingSeparatorIsKeptInTheResult) {
  Touch({"only.jpg"});
  FrozenClock clock(kWorked);
  EXPECT_EQ(ChooseImage(dir_ + kSep, search_, clock), dir_ + kSep + kSep + "only.jpg");
  EXPECT_EQ(search_.texts[0], dir_ + kSep + kSep + "*.bmp");
}

TEST_F(ImageFolderTest, NoCandidateGivesNothingWithoutReadingTheClock) {
  memory_.AddFolder(Search(dir_, "empty"));
  memory_.AddFile(Search(Search(dir_, "others"), "x.gif"), "x");
  memory_.AddHiddenEntry(Search(Search(dir_, "others"), ".h.jpg"));
  memory_.AddFolder(Search(Search(dir_, "others"), "x.bmp"));
  memory_.AddFile(Search(dir_, "a-file"), "x");
  for (const char* sub : {"empty", "others", "missing", "a-file"}) {
    SCOPED_TRACE(sub);
    RecordingFolder search(memory_.platform().images);
    FrozenClock clock(kWorked);
    EXPECT_EQ(ChooseImage(Search(dir_, sub), search, clock), "");
    EXPECT_EQ(search.texts.size(), 3u);
    EXPECT_EQ(clock.reads, 0);
  }
}

TEST_F(ImageFolderTest, OneCandidateIsChosenWhateverTheClock) {
  Touch({"one.jpeg", "x.gif"});
  for (TimeOfDay t : {kMidnight, kWorked, TimeOfDay{23, 59, 59, 999}, TimeOfDay{6, 0, 0, 1}}) {
    FrozenClock clock(t);
    EXPECT_EQ(ChooseImage(dir_, search_, clock), Search(dir_, "one.jpeg"));
    EXPECT_EQ(clock.reads, 1);
  }
}

// Whether a draws as a generator with that seed does: the widest draws show the whole state.
::testing::AssertionResult HasSeed(Random a, std::uint32_t seed) {
  Random b(seed);
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t x = a.Below(0xFFFFFFFFu), y = b.Below(0xFFFFFFFFu);
    if (x != y) return ::testing::AssertionFailure() << "draw " << i << ": " << x << " vs " << y;
  }
  return ::testing::AssertionSuccess();
}

TEST(Generator, WorkedDraws) {
  struct Case {
    std::uint32_t n;
    std::uint32_t index;
  } cases[] = {{10, 4}, {3, 1}, {100, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Random random = Random::FromTimeOfDay(kWorked);
    EXPECT_TRUE(HasSeed(random, 45296789u));
    EXPECT_EQ(random.Below(c.n), c.index);
    EXPECT_TRUE(HasSeed(random, 2099557098u));
  }
}

TEST(Generator, MidnightDrawsTheFirstIndex) {
  for (std::uint32_t n : {1u, 2u, 3u, 1000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(n);
    Random random = Random::FromTimeOfDay(kMidnight);
    EXPECT_TRUE(HasSeed(random, 0u));
    EXPECT_EQ(random.Below(n), 0u);
    EXPECT_TRUE(HasSeed(random, 1u));
  }
}

TEST(Generator, SeedComesFromTheTimeOfDayAlone) {
  Random random = Random::FromTimeOfDay(TimeOfDay{23, 59, 59, 999});
  EXPECT_TRUE(HasSeed(random, 86399999u));
  random.Below(7);
  EXPECT_FALSE(HasSeed(random, 86399999u));
  // A new generator from the same time replaces whatever the previous draws left.
  EXPECT_TRUE(HasSeed(Random::FromTimeOfDay(TimeOfDay{23, 59, 59, 999}), 86399999u));
  EXPECT_EQ(Random(86399999u).Below(7), Random::FromTimeOfDay({23, 59, 59, 999}).Below(7));
}

TEST(ChooseImage, DrawsFromTheListInDeliveryOrder) {
  // Ten names in no particular order; at the worked time the draw takes the fifth.
  const std::string p = kSep + "p";
  ScriptedFolder search({{Search(p, "*.bmp"), {"q", "c", "m"}},
                         {Search(p, "*.jpg"), {"z", "a", "k", "a"}},
                         {Search(p, "*.jpeg"), {"y", "d", "e"}}});
  EXPECT_EQ(ListCandidates(p, search), (Names{"q", "c", "m", "z", "a", "k", "a", "y", "d", "e"}));
  for (int run = 0; run < 2; ++run) {  // the same time of day gives the same file
    FrozenClock clock(kWorked);
    EXPECT_EQ(ChooseImage(p, search, clock), p + kSep + "a");
    EXPECT_EQ(clock.reads, 1);
  }
}

TEST(ChooseImage, AFailedListingEndsOnlyItsPass) {
  // The "*.bmp" and "*.jpeg" listings find nothing; the "*.jpg" pass still counts.
  ScriptedFolder search({{Search("", "*.jpg"), {"x", "y", "z"}}});
  EXPECT_EQ(ListCandidates("", search), (Names{"x", "y", "z"}));
  FrozenClock clock(kWorked);
  EXPECT_EQ(ChooseImage("", search, clock), kSep + "y");  // index 1 of 3, after the separator
}

// The state is read up to the largest a round of the candidates can be, every name written as
// long as it can be and every line ending in CR LF; one byte more is a new round, said so.
TEST(ReadShown, AtMostWhatARoundOfTheCandidatesHolds) {
  MemoryPlatform memory;
  const std::string path = memory.folder() + "Solvane.shown";
  const Names candidates = {"%%%", "\r\n", "b.bmp"};
  std::string full = "Solvane shown pictures 1\r\n";
  for (const std::string& name : candidates) {
    std::string line;
    formats::AppendNameLine(line, name);
    full += line.substr(0, line.size() - 1) + "\r\n";
  }
  // Filled up to the bound with a line of a name that is none of them.
  const auto bound = static_cast<std::size_t>(MaxShownSize(candidates));
  full += std::string(bound - full.size() - 2, 'a') + "\r\n";
  ASSERT_EQ(full.size(), bound);
  memory.AddFile(path, full);
  // The names that are candidates, the other one left out.
  EXPECT_EQ(ReadShown(memory.platform().files, path, candidates, memory.platform().error_report)
                .ShownNames(),
            candidates);
  EXPECT_TRUE(memory.notices().empty());
  memory.AddFile(path, full + "a");
  EXPECT_EQ(ReadShown(memory.platform().files, path, candidates, memory.platform().error_report)
                .ShownNames(),
            Names{});
  ASSERT_EQ(memory.notices().size(), 1u);
  EXPECT_EQ(memory.notices()[0], "NoRepeat: " + path +
                                     " holds more than a round of the 3 pictures can, a new "
                                     "round begins");
}

}  // namespace
}  // namespace imagepick

namespace imagepick {
namespace {

TEST(PatternsFor, ExtensionsSettingGivesThePasses) {
  const struct {
    const char* setting;
    Names patterns;
    Names notices;
  } kCases[] = {
      {"", {"*.bmp", "*.jpg", "*.jpeg"}, {}},
      {" ,; ", {"*.bmp", "*.jpg", "*.jpeg"}, {}},
      {"jpg", {"*.jpg"}, {}},
      {".JPEG bmp", {"*.jpeg", "*.bmp"}, {}},
      {"gif;jpg", {"*.jpg"}, {"Extensions: no picture format for .gif, left out"}},
      {"gif",
       {"*.bmp", "*.jpg", "*.jpeg"},
       {"Extensions: no picture format for .gif, left out",
        "Extensions: no picture format named, bmp, jpg, jpeg taken instead"}},
      {"jp*g ?mp",
       {"*.bmp", "*.jpg", "*.jpeg"},
       {"Extensions: no picture format for .jp*g, left out",
        "Extensions: no picture format for .?mp, left out",
        "Extensions: no picture format named, bmp, jpg, jpeg taken instead"}},
      {"*.png *.jpg", {"*.png", "*.jpg"}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.setting);
    platform::testing::RecordingReport report;
    EXPECT_EQ(PatternsFor(c.setting, report), c.patterns);
    EXPECT_EQ(report.notices, c.notices);
    EXPECT_TRUE(report.shown.empty());
  }
}

class SubfolderTest : public ::testing::Test {
 protected:
  void Touch(std::initializer_list<std::string> paths) {
    for (const std::string& p : paths) memory_.AddFile(dir_ + kSep + p, "x");
  }
  static std::string P(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : kSep) + part;
    return out;
  }
  MemoryPlatform memory_;
  const std::string dir_ = "pictures";
  RecordingFolder search_{memory_.platform().images};
};

TEST_F(SubfolderTest, DepthFirstEachFolderInTodaysOrderNamedRelatively) {
  Touch({"b.jpg", "a.bmp", P({"sub", "c.bmp"}), P({"sub", "deeper", "d.jpeg"}), P({"sub", "b.jpg"}),
         P({"also", "e.jpg"}), P({"x.bmp", "f.bmp"}), "g.gif"});
  memory_.AddHiddenFolder(dir_ + kSep + "hidden");
  Touch({P({"hidden", "h.bmp"})});
  memory_.AddFolder(dir_ + kSep + "empty");
  EXPECT_EQ(ListCandidates(dir_, DefaultPatterns(), true, search_),
            (Names{"a.bmp", "b.jpg", P({"also", "e.jpg"}), P({"sub", "c.bmp"}), P({"sub", "b.jpg"}),
                   P({"sub", "deeper", "d.jpeg"}), P({"x.bmp", "f.bmp"})}));
  // One reading per folder for all three patterns.
  EXPECT_EQ(search_.folders, (Names{dir_, P({dir_, "also"}), P({dir_, "empty"}), P({dir_, "sub"}),
                                    P({dir_, "sub", "deeper"}), P({dir_, "x.bmp"})}));
  // Without the key the folder alone, as always.
  EXPECT_EQ(ListCandidates(dir_, DefaultPatterns(), false, search_), (Names{"a.bmp", "b.jpg"}));
}

TEST_F(SubfolderTest, DepthIsBounded) {
  std::string path;
  for (int level = 1; level <= kMaxDepth + 2; ++level) {
    path += "d" + std::to_string(level) + kSep;
    Touch({path + "p.jpg"});
  }
  const Names names = ListCandidates(dir_, DefaultPatterns(), true, search_);
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kMaxDepth));
  EXPECT_EQ(std::count(names.back().begin(), names.back().end(), kSep[0]), kMaxDepth);
}

// A folder reached through two names (as through a link) is read once.
class LinkedFolder : public platform::ImageFolder {
 public:
  platform::FolderListing Scan(const std::string& folder, const Names& patterns,
                               bool with_folders) override {
    ++reads;
    platform::FolderListing listing;
    listing.files.assign(patterns.size(), {});
    listing.files[0] = {"p.bmp"};
    if (with_folders) listing.folders = {"loop", "other"};
    if (IsOther(folder)) listing.folders = {"loop"};
    return listing;
  }
  // "loop" leads back to the top; "other" is a folder of its own whose "loop" does too.
  std::string Identity(const std::string& folder) override {
    return IsOther(folder) ? "other" : "top";
  }
  static bool IsOther(const std::string& folder) {
    return folder.size() >= 5 && folder.substr(folder.size() - 5) == "other";
  }
  int reads = 0;
};

TEST(Subfolders, ALinkLoopIsFollowedOnce) {
  LinkedFolder folder;
  EXPECT_EQ(ListCandidates("top", DefaultPatterns(), true, folder),
            (Names{"p.bmp", "other" + kSep + "p.bmp"}));
  EXPECT_EQ(folder.reads, 2);  // top, top/other: the loops are known as seen before a reading
}

TEST(Shown, StateTextRoundTrips) {
  const Names names = {"a.bmp",           "sub" + kSep + "b.jpg",   "100%.jpg",
                       "line\nbreak.jpg", std::string("cr\rx.bmp"), "%0A.jpg"};
  const std::string text = ShownText(names);
  EXPECT_EQ(text.substr(0, text.find('\n')), "Solvane shown pictures 1");
  EXPECT_EQ(ParseShown(text), names);
  EXPECT_EQ(ParseShown(ShownText({})), Names{});
}

TEST(Shown, DamagedOrForeignTextsAreRefused) {
  for (const std::string& text :
       {std::string(), std::string("a.bmp\n"), std::string("Solvane shown pictures 2\na\n"),
        std::string("Solvane shown pictures 1\na.bmp"),  // cut short
        std::string("Solvane shown pictures 1\n%zz.bmp\n"),
        std::string("Solvane shown pictures 1\n%2\n"),
        std::string("Solvane shown pictures 1\n\n")}) {
    EXPECT_EQ(ParseShown(text), std::nullopt) << text;
  }
  EXPECT_EQ(ParseShown("Solvane shown pictures 1\na.bmp\r\n"), Names{"a.bmp"});
  // As an editor that ends its lines in CR LF saves it.
  EXPECT_EQ(ParseShown("Solvane shown pictures 1\r\na.bmp\r\nb.bmp\r\n"),
            (Names{"a.bmp", "b.bmp"}));
  EXPECT_EQ(ParseShown("Solvane shown pictures 1\r\r\na.bmp\n"), std::nullopt);
}

TEST(DrawUnshown, EveryCandidateOnceThenANewRoundNotStartingWithTheLast) {
  const Names candidates = {"a", "b", "c", "d", "e"};
  for (TimeOfDay t : {kMidnight, kWorked, TimeOfDay{23, 59, 59, 999}}) {
    Names shown;
    std::string last;
    for (int round = 0; round < 4; ++round) {
      std::set<std::string> seen;
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        Random random = Random::FromTimeOfDay(t);  // a frozen clock: the same draw each run
        const std::string chosen = DrawUnshown(candidates, shown, random);
        if (i == 0) {
          EXPECT_NE(chosen, last) << "round " << round;
        }
        EXPECT_TRUE(seen.insert(chosen).second) << chosen;
        EXPECT_EQ(shown.size(), i + 1);
        last = chosen;
      }
    }
  }
}

TEST(DrawUnshown, TheDrawIsTheClockSeededOneOverTheUnshown) {
  Names shown = {"c", "gone", "a"};
  Random random = Random::FromTimeOfDay(kWorked);
  // Not shown: b, d, e, f (in candidate order); index 1 of 4 at the worked time.
  EXPECT_EQ(Random::FromTimeOfDay(kWorked).Below(4), 1u);
  EXPECT_EQ(DrawUnshown({"a", "b", "c", "d", "e", "f"}, shown, random), "d");
  EXPECT_EQ(shown, (Names{"c", "a", "d"}));  // the one gone dropped out
  Names one = {"x"};
  Random again = Random::FromTimeOfDay(kWorked);
  EXPECT_EQ(DrawUnshown({"x"}, one, again), "x");  // a single picture comes every time
  EXPECT_EQ(one, Names{"x"});
}

// A round over many candidates, each name listed twice (as two patterns that match the same
// files list it) and some names written encoded: read from a state of every other name, gone
// ones and a name again among them, the draws give each of the others once, then a new round
// that does not begin with the last; the state written is the round's names, in order.
TEST(Round, ManyCandidatesEachNameListedTwice) {
  Names once;
  for (int i = 0; i < 300; ++i)
    once.push_back("p" + std::to_string(i) + (i % 7 == 0 ? "%.jpg" : ".jpg"));
  Names candidates = once;
  candidates.insert(candidates.end(), once.begin(), once.end());
  Names state;
  for (std::size_t i = 0; i < once.size(); i += 2) state.push_back(once[i]);
  state.insert(state.begin() + 5, "gone.jpg");
  state.push_back(once[4]);  // again: it stays where it was first, and was shown last
  Round round(candidates);
  ASSERT_TRUE(round.Read(ShownText(state)));
  Names read = state;
  read.erase(read.begin() + 5);
  read.pop_back();
  EXPECT_EQ(round.ShownNames(), read);

  Random random = Random::FromTimeOfDay(kWorked);
  std::set<std::string> drawn;
  Names shown = read;
  for (std::size_t i = 0; i < once.size() / 2; ++i) {
    const std::string& name = candidates[round.Draw(random)];
    EXPECT_EQ(std::stoi(name.substr(1)) % 2, 1) << name;
    EXPECT_TRUE(drawn.insert(name).second) << name;
    shown.push_back(name);
  }
  std::string text;
  EXPECT_TRUE(round.Write([&](std::string_view piece) {
    text += piece;
    return true;
  }));
  EXPECT_EQ(text, ShownText(shown));
  // All shown: a new round, whose first is not the last shown.
  Round next(candidates);
  ASSERT_TRUE(next.Read(text));
  const std::uint32_t first = next.Draw(random);
  EXPECT_LT(first, once.size()) << "the first of its name";
  EXPECT_NE(candidates[first], shown.back());
  EXPECT_EQ(next.ShownNames(), Names{candidates[first]});
}

// The state written after a draw is the same whether the text read is kept for it or not: a
// text as written, with a name gone or twice, encoded names, a CR in a name, CR LF line ends,
// and one whose draw begins a new round.
TEST(Round, StateWrittenAfterAReadTextIsTheRoundsNames) {
  const Names candidates = {"a.jpg", "b%.jpg", "c.jpg", "cr\rx.jpg", "e.jpg"};
  const std::string header(kShownHeader);
  const struct {
    std::string text;
    Names read;
  } cases[] = {
      {header + "a.jpg\nb%25.jpg\n", {"a.jpg", "b%.jpg"}},
      {header + "c.jpg\n", {"c.jpg"}},
      {header + "a.jpg\ngone.jpg\nc.jpg\n", {"a.jpg", "c.jpg"}},
      {header + "a.jpg\nc.jpg\na.jpg\n", {"a.jpg", "c.jpg"}},
      {header + "cr\rx.jpg\n", {"cr\rx.jpg"}},
      {header + "cr%0Dx.jpg\n", {"cr\rx.jpg"}},
      {"Solvane shown pictures 1\r\na.jpg\r\nc.jpg\r\n", {"a.jpg", "c.jpg"}},
      {header + "a.jpg\nb%25.jpg\nc.jpg\ncr%0Dx.jpg\ne.jpg\n", candidates},  // a new round
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string written[2];
    for (int kept = 0; kept < 2; ++kept) {
      Round round(candidates);
      std::string text = c.text;
      ASSERT_TRUE(kept == 1 ? round.Read(std::move(text)) : round.Read(std::string_view(text)));
      EXPECT_EQ(round.ShownNames(), c.read);
      Random random = Random::FromTimeOfDay(kWorked);
      Names shown = c.read.size() == candidates.size() ? Names{} : c.read;
      shown.push_back(candidates[round.Draw(random)]);
      EXPECT_TRUE(round.Write([&](std::string_view piece) {
        written[kept] += piece;
        return true;
      }));
      EXPECT_EQ(written[kept], ShownText(shown));
    }
  }
}

TEST(ChooseImage, NoRepeatKeepsTheRoundBesideTheSettings) {
  MemoryPlatform memory;
  const std::string dir = memory.folder() + "pictures";
  for (const char* n : {"a.bmp", "b.jpg", "c.jpeg"}) memory.AddFile(dir + kSep + n, "x");
  Choice choice;
  choice.shown_file = memory.folder() + "Solvane.shown";
  choice.settings_file = memory.folder() + "Solvane.ini";
  std::set<std::string> seen;
  for (int run = 0; run < 3; ++run) seen.insert(ChooseImage(dir, choice, memory.platform()));
  EXPECT_EQ(seen.size(), 3u);
  const std::optional<std::string> state = memory.File(choice.shown_file);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(ParseShown(*state).value_or(Names{}).size(), 3u);
  // A foreign file starts afresh.
  memory.AddFile(choice.shown_file, "not ours");
  EXPECT_NE(ChooseImage(dir, choice, memory.platform()), "");
  EXPECT_EQ(ParseShown(*memory.File(choice.shown_file)).value_or(Names{}).size(), 1u);
  // A state that cannot be written costs the memory of the round, not the run.
  memory.SetReadOnly(choice.shown_file);
  EXPECT_NE(ChooseImage(dir, choice, memory.platform()), "");
  ASSERT_EQ(memory.notices().size(), 1u);
  EXPECT_EQ(memory.notices()[0].rfind("NoRepeat: " + choice.shown_file + " not written: ", 0), 0u);
  EXPECT_TRUE(memory.reports().empty());
}

}  // namespace
}  // namespace imagepick

namespace imagepick {
namespace {

// A picture for each of several monitors: counts the state's writes and the turns taken.
class ChooseImagesTest : public ::testing::Test {
 protected:
  struct CountingFiles : platform::testing::FileSystemWrapper {
    using FileSystemWrapper::FileSystemWrapper;
    base::Status CreateReplacement(const std::string& path,
                                   std::unique_ptr<base::WritableFile>* file) override {
      ++replacements;
      return FileSystemWrapper::CreateReplacement(path, file);
    }
    int replacements = 0;
  };
  struct CountingLocks : platform::testing::ProfileFilesWrapper {
    using ProfileFilesWrapper::ProfileFilesWrapper;
    base::Status Lock(const std::string& file, std::unique_ptr<platform::Held>* held) override {
      ++locks;
      return ProfileFilesWrapper::Lock(file, held);
    }
    int locks = 0;
  };

  void Pictures(const Names& names) {
    for (const std::string& n : names) memory_.AddFile(dir() + kSep + n, "x");
  }
  std::string dir() const { return memory_.folder() + "pictures"; }
  Choice Remembering() const {
    Choice choice;
    choice.shown_file = memory_.folder() + "Solvane.shown";
    choice.settings_file = memory_.folder() + "Solvane.ini";
    return choice;
  }
  Names Draw(const Choice& choice, std::size_t count) {
    platform::Platform m = memory_.platform();
    platform::Platform p{m.program, profiles_, m.images,       files_,    m.desktop,
                         m.clock,   m.display, m.error_report, m.process, m.text};
    Names chosen = ChooseImages(dir(), choice, p, count);
    for (std::string& c : chosen) c = c.substr(dir().size() + 1);
    return chosen;
  }
  Names State(const Choice& choice) const {
    return ParseShown(memory_.File(choice.shown_file).value_or("")).value_or(Names{"<none>"});
  }

  MemoryPlatform memory_;
  CountingFiles files_{memory_.platform().files};
  CountingLocks profiles_{memory_.platform().profiles};
};

// The first of the draws is the single draw of the same clock and state (over the listing as it
// is, a name listed twice counting twice); the others differ from it and from each other as long
// as there are pictures enough.
TEST_F(ChooseImagesTest, FirstIsTodaysDrawTheOthersAllDifferent) {
  Pictures({"a.bmp", "b.bmp", "c.jpg", "d.jpg", "e.jpeg"});
  const Names patterns = {"*.bmp", "*.jpg", "*.BMP", "*.jpeg"};
  const Names names = ListCandidates(dir(), patterns, false, memory_.platform().images);
  ASSERT_EQ(names.size(), 7u);
  const Names state = {"b.bmp", "d.jpg"};
  for (bool remember : {false, true}) {
    Choice choice = remember ? Remembering() : Choice{};
    choice.patterns = patterns;
    for (TimeOfDay t : {kMidnight, kWorked, TimeOfDay{1, 2, 3, 4}, TimeOfDay{23, 59, 59, 999}}) {
      Random random = Random::FromTimeOfDay(t);
      Names shown = state;
      const std::string single = remember ? DrawUnshown(names, shown, random)
                                          : names[random.Below(static_cast<std::uint32_t>(7))];
      for (std::size_t count = 1; count <= 5; ++count) {
        SCOPED_TRACE(::testing::Message() << remember << " " << t.hour << " " << count);
        memory_.SetTime(t);
        if (remember) memory_.AddFile(choice.shown_file, ShownText(state));
        const Names chosen = Draw(choice, count);
        ASSERT_EQ(chosen.size(), count);
        EXPECT_EQ(chosen[0], single);
        EXPECT_EQ(std::set<std::string>(chosen.begin(), chosen.end()).size(), count);
      }
    }
  }
  EXPECT_EQ(profiles_.locks, 4 * 5);  // one turn for each remembering run
}

// Three monitors, two pictures: each picture once, then the third monitor gets the other one
// than the second monitor; a single picture goes to every monitor.
TEST_F(ChooseImagesTest, FewerPicturesThanMonitors) {
  Pictures({"a.bmp", "b.bmp"});
  for (bool remember : {false, true}) {
    const Choice choice = remember ? Remembering() : Choice{};
    for (TimeOfDay t : {kMidnight, kWorked, TimeOfDay{7, 0, 0, 1}}) {
      memory_.SetTime(t);
      const Names chosen = Draw(choice, 3);
      ASSERT_EQ(chosen.size(), 3u);
      EXPECT_NE(chosen[0], chosen[1]);
      EXPECT_NE(chosen[2], chosen[1]);
    }
  }
  memory_.RemoveFile(dir() + kSep + "b.bmp");
  EXPECT_EQ(Draw(Remembering(), 3), (Names{"a.bmp", "a.bmp", "a.bmp"}));
  EXPECT_EQ(Draw(Choice{}, 2), (Names{"a.bmp", "a.bmp"}));
  memory_.RemoveFile(dir() + kSep + "a.bmp");
  EXPECT_EQ(Draw(Remembering(), 3), Names{});
}

// With NoRepeat every monitor's picture counts as shown, in one write of the state; where the
// round runs out part-way, the new round holds the ones drawn after it began.
TEST_F(ChooseImagesTest, NoRepeatCountsEachAsShownInOneWrite) {
  Pictures({"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"});
  const Choice choice = Remembering();
  memory_.AddFile(choice.shown_file, ShownText({"a.bmp", "b.bmp", "c.bmp"}));
  Names chosen = Draw(choice, 2);
  EXPECT_EQ(std::set<std::string>(chosen.begin(), chosen.end()),
            (std::set<std::string>{"d.bmp", "e.bmp"}));
  EXPECT_EQ(State(choice), (Names{"a.bmp", "b.bmp", "c.bmp", chosen[0], chosen[1]}));
  EXPECT_EQ(files_.replacements, 1);

  memory_.AddFile(choice.shown_file, ShownText({"a.bmp", "b.bmp", "c.bmp"}));
  chosen = Draw(choice, 4);
  ASSERT_EQ(chosen.size(), 4u);
  EXPECT_EQ(std::set<std::string>(chosen.begin(), chosen.begin() + 2),
            (std::set<std::string>{"d.bmp", "e.bmp"}));
  EXPECT_EQ(std::set<std::string>(chosen.begin(), chosen.end()).size(), 4u);
  EXPECT_EQ(State(choice), (Names{chosen[2], chosen[3]}));
  EXPECT_EQ(files_.replacements, 2);
}

}  // namespace
}  // namespace imagepick

namespace imagepick {
namespace {

// A picture that prefers some names: the candidates it was asked about, in order.
struct Prefers {
  explicit Prefers(std::vector<std::set<std::string>> names) : liked(std::move(names)) {}
  Suits suits() {
    return [this](std::size_t draw, const std::string& name) {
      asked.push_back(std::to_string(draw) + ":" + name);
      return liked[draw].empty() || liked[draw].contains(name);
    };
  }
  std::vector<std::set<std::string>> liked;  // empty: any
  Names asked;
};

const TimeOfDay kClocks[] = {kMidnight, kWorked, {1, 2, 3, 4}, {7, 0, 0, 1}, {23, 59, 59, 999}};

// The round over candidates that a state file naming shown holds, as a run reads it.
Round RoundOf(const Names& candidates, const Names& shown) {
  Round round(candidates);
  round.Read(ShownText(shown));
  return round;
}

// Suits that takes every candidate changes nothing, draw for draw, with the round's memory and
// without.
TEST(DrawNames, WhatSuitsEveryCandidateDrawsAsWithout) {
  const Names names = {"a", "b", "c", "b", "d", "e"};
  for (TimeOfDay t : kClocks) {
    for (bool remember : {false, true}) {
      for (std::size_t count = 1; count <= 8; ++count) {
        SCOPED_TRACE(::testing::Message() << t.hour << " " << remember << " " << count);
        Round round_plain = RoundOf(names, {"d", "a"}), round_suits = RoundOf(names, {"d", "a"});
        Random plain = Random::FromTimeOfDay(t), with = Random::FromTimeOfDay(t);
        const Names expected = DrawNames(names, remember ? &round_plain : nullptr, plain, count);
        Prefers any({{}, {}, {}, {}, {}, {}, {}, {}});
        EXPECT_EQ(DrawNames(names, remember ? &round_suits : nullptr, with, count, any.suits()),
                  expected);
        EXPECT_EQ(round_suits.ShownNames(), round_plain.ShownNames());
        EXPECT_EQ(any.asked.size(), count);              // one look at each
        EXPECT_EQ(with.Below(1000), plain.Below(1000));  // the sequence as far along
      }
    }
  }
}

// A first candidate that does not suit: the same sequence goes on drawing from the candidates
// not yet drawn, in their order, until one suits.
TEST(DrawNames, TheDrawGoesOnWithoutThoseDrawnUntilOneSuits) {
  const Names names = {"a", "b", "c", "d", "e", "f", "g", "h"};
  for (TimeOfDay t : kClocks) {
    SCOPED_TRACE(t.hour);
    // What the same generator draws from the shrinking list.
    Random oracle = Random::FromTimeOfDay(t);
    Names left = names, expected_asked;
    for (;;) {
      const std::size_t k = oracle.Below(static_cast<std::uint32_t>(left.size()));
      expected_asked.push_back("0:" + left[k]);
      if (left[k] == "g") break;
      left.erase(left.begin() + static_cast<std::ptrdiff_t>(k));
    }
    Prefers g({{"g"}});
    Random random = Random::FromTimeOfDay(t);
    EXPECT_EQ(DrawNames(names, nullptr, random, 1, g.suits()), Names{"g"});
    EXPECT_EQ(g.asked, expected_asked);
  }
}

// At most kMaxDrawsPerPicture looks for one picture; where none suits, its first draw stands and
// the next picture is drawn from there on, as the state after that first draw has it.
TEST(DrawNames, NoneSuitingTheFirstDrawStands) {
  Names names;
  for (int i = 0; i < 200; ++i) names.push_back("n" + std::to_string(i));
  for (TimeOfDay t : kClocks) {
    for (bool remember : {false, true}) {
      SCOPED_TRACE(::testing::Message() << t.hour << " " << remember);
      Round round_plain = RoundOf(names, {"n3"}), round_suits = RoundOf(names, {"n3"});
      Random plain = Random::FromTimeOfDay(t);
      const Names first = DrawNames(names, remember ? &round_plain : nullptr, plain, 1);
      Prefers none({{"none"}, {}});
      Random random = Random::FromTimeOfDay(t);
      const Names chosen =
          DrawNames(names, remember ? &round_suits : nullptr, random, 2, none.suits());
      ASSERT_EQ(chosen.size(), 2u);
      EXPECT_EQ(chosen[0], first[0]);
      EXPECT_NE(chosen[1], chosen[0]);
      EXPECT_EQ(none.asked.size(), kMaxDrawsPerPicture + 1);
      EXPECT_EQ(std::set<std::string>(none.asked.begin(), none.asked.end() - 1).size(),
                kMaxDrawsPerPicture);  // never the same one twice
      if (remember) {
        EXPECT_EQ(round_suits.ShownNames(), (Names{"n3", chosen[0], chosen[1]}));
      }
    }
  }
  // Fewer candidates than the bound: each looked at once, then the first stands.
  Prefers none({{"none"}});
  Random random = Random::FromTimeOfDay(kWorked);
  Random plain = Random::FromTimeOfDay(kWorked);
  EXPECT_EQ(DrawNames({"a", "b", "c"}, nullptr, random, 1, none.suits()),
            DrawNames({"a", "b", "c"}, nullptr, plain, 1));
  EXPECT_EQ(none.asked.size(), 3u);
}

// Only the pictures kept count as drawn: one passed over by a picture is there for the next.
TEST(DrawNames, APicturePassedOverByOneIsThereForTheNext) {
  for (TimeOfDay t : kClocks) {
    for (bool remember : {false, true}) {
      SCOPED_TRACE(::testing::Message() << t.hour << " " << remember);
      const Names names = {"a", "b"};
      Round round(names);
      Prefers each({{"b"}, {"a"}});
      Random random = Random::FromTimeOfDay(t);
      EXPECT_EQ(DrawNames(names, remember ? &round : nullptr, random, 2, each.suits()),
                (Names{"b", "a"}));
      if (remember) {
        EXPECT_EQ(round.ShownNames(), (Names{"b", "a"}));
      }
    }
  }
}

// With the round's memory the rules of the round hold for every draw: a suiting one not shown
// comes first; where every one not shown was passed over, a new round begins, never with the
// one shown last.
TEST(DrawNames, TheRoundsRulesHoldForTheDrawsThatFollow) {
  const Names names = {"l1", "l2", "p1", "l3", "p2", "l4"};
  const std::set<std::string> portraits = {"p1", "p2"};
  for (TimeOfDay t : kClocks) {
    SCOPED_TRACE(t.hour);
    Round round = RoundOf(names, {"p1"});
    Prefers portrait({portraits});
    Random random = Random::FromTimeOfDay(t);
    EXPECT_EQ(DrawNames(names, &round, random, 1, portrait.suits()), Names{"p2"});
    EXPECT_EQ(round.ShownNames(), (Names{"p1", "p2"}));
    // The next run reads the round the first wrote.
    Round next = RoundOf(names, round.ShownNames());
    Random again = Random::FromTimeOfDay(t);
    EXPECT_EQ(DrawNames(names, &next, again, 1, portrait.suits()), Names{"p1"});
    EXPECT_EQ(next.ShownNames(), Names{"p1"});
  }
}

}  // namespace
}  // namespace imagepick
