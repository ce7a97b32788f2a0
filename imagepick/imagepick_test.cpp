#include "imagepick/imagepick.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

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

// Records every search; forward = false: every listing is empty without the folder being
// asked.
class RecordingFolder : public platform::testing::ImageFolderWrapper {
 public:
  explicit RecordingFolder(platform::ImageFolder& target, bool forward = true)
      : ImageFolderWrapper(target), forward_(forward) {}
  Names List(const std::string& folder, std::string_view pattern) override {
    texts.push_back(Search(folder, std::string(pattern)));
    if (!forward_) return {};
    return ImageFolderWrapper::List(folder, pattern);
  }
  Names texts;

 private:
  bool forward_;
};

// Delivers fixed names for fixed searches, in the order given; other searches find nothing.
class ScriptedFolder : public platform::ImageFolder {
 public:
  explicit ScriptedFolder(std::map<std::string, Names> script) : script_(std::move(script)) {}
  Names List(const std::string& folder, std::string_view pattern) override {
    auto it = script_.find(Search(folder, std::string(pattern)));
    return it == script_.end() ? Names{} : it->second;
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

TEST(Generator, WorkedDraws) {
  struct Case {
    std::uint32_t n;
    std::uint32_t index;
  } cases[] = {{10, 4}, {3, 1}, {100, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Random random = Random::FromTimeOfDay(kWorked);
    EXPECT_EQ(random.seed(), 45296789u);
    EXPECT_EQ(random.Below(c.n), c.index);
    EXPECT_EQ(random.seed(), 2099557098u);
  }
}

TEST(Generator, MidnightDrawsTheFirstIndex) {
  for (std::uint32_t n : {1u, 2u, 3u, 1000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(n);
    Random random = Random::FromTimeOfDay(kMidnight);
    EXPECT_EQ(random.seed(), 0u);
    EXPECT_EQ(random.Below(n), 0u);
    EXPECT_EQ(random.seed(), 1u);
  }
}

TEST(Generator, SeedComesFromTheTimeOfDayAlone) {
  Random random = Random::FromTimeOfDay(TimeOfDay{23, 59, 59, 999});
  EXPECT_EQ(random.seed(), 86399999u);
  random.Below(7);
  EXPECT_NE(random.seed(), 86399999u);
  // A new generator from the same time replaces whatever the previous draws left.
  EXPECT_EQ(Random::FromTimeOfDay(TimeOfDay{23, 59, 59, 999}).seed(), 86399999u);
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

}  // namespace
}  // namespace imagepick
