#include "imagepick/imagepick.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/testing/wrappers.h"

namespace imagepick {
namespace {

namespace fs = std::filesystem;
using platform::FindData;
using platform::Search;
using platform::SystemTime;
using platform::testing::FrozenClock;

using Names = std::vector<std::string>;

constexpr SystemTime kWorked{12, 34, 56, 789};
constexpr SystemTime kMidnight{0, 0, 0, 0};

// Records every search text and how many searches are open at once.
class RecordingSearch : public platform::testing::DirectorySearchWrapper {
 public:
  // forward = false: every opening fails without the file system being asked.
  explicit RecordingSearch(bool forward = true)
      : DirectorySearchWrapper(platform::Default().directories), forward_(forward) {}

  std::unique_ptr<Search> FindFirst(const std::string& search_text, FindData& first) override {
    texts.push_back(search_text);
    if (!forward_) return nullptr;
    std::unique_ptr<Search> inner = DirectorySearchWrapper::FindFirst(search_text, first);
    if (!inner) return nullptr;
    return std::make_unique<Counted>(std::move(inner), *this);
  }

  Names texts;
  int open = 0;
  int most_open = 0;

 private:
  class Counted : public Search {
   public:
    Counted(std::unique_ptr<Search> inner, RecordingSearch& owner)
        : inner_(std::move(inner)), owner_(owner) {
      owner_.most_open = std::max(owner_.most_open, ++owner_.open);
    }
    ~Counted() override { --owner_.open; }
    bool Next(FindData& entry) override { return inner_->Next(entry); }

   private:
    std::unique_ptr<Search> inner_;
    RecordingSearch& owner_;
  };
  bool forward_;
};

// Delivers fixed names for fixed search texts, in the order given; other texts fail to open.
class ScriptedSearch : public platform::DirectorySearch {
 public:
  explicit ScriptedSearch(std::map<std::string, Names> script) : script_(std::move(script)) {}
  std::unique_ptr<Search> FindFirst(const std::string& search_text, FindData& first) override {
    auto it = script_.find(search_text);
    if (it == script_.end() || it->second.empty()) return nullptr;
    auto search = std::make_unique<Delivery>(it->second);
    search->Next(first);
    return search;
  }

 private:
  class Delivery : public Search {
   public:
    explicit Delivery(Names names) : names_(std::move(names)) {}
    bool Next(FindData& entry) override {
      if (next_ == names_.size()) return false;
      entry = FindData{names_[next_++], platform::kAttrNormal};
      return true;
    }

   private:
    Names names_;
    std::size_t next_ = 0;
  };
  std::map<std::string, Names> script_;
};

class ImageFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "solvane-images-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Touch(const fs::path& p) const { std::ofstream(p) << "x"; }
  void Touch(std::initializer_list<const char*> names) const {
    for (const char* n : names) Touch(dir_ / n);
  }
  fs::path dir_;
};

TEST_F(ImageFolderTest, GroupsFollowThePatternOrder) {
  Touch({"b.jpg", "c.jpeg", "a.bmp"});
  RecordingSearch search;
  EXPECT_EQ(ListCandidates(dir_.string(), search), (Names{"a.bmp", "b.jpg", "c.jpeg"}));
  EXPECT_EQ(search.texts,
            (Names{dir_.string() + "/*.bmp", dir_.string() + "/*.jpg", dir_.string() + "/*.jpeg"}));
  EXPECT_EQ(search.open, 0);
  EXPECT_EQ(search.most_open, 1);
}

TEST_F(ImageFolderTest, WhichEntriesAreCandidates) {
  Touch({"PHOTO.JPG", "Scan.Bmp", "x.jpeg", "a.b.jpg", "y.JpEg", "ro.bmp", "x.gif", "x.png",
         "x.jpe", "x.bmp.txt", "bmp", ".hidden.bmp", ".jpg"});
  ASSERT_EQ(chmod((dir_ / "ro.bmp").c_str(), 0444), 0);
  fs::create_directory(dir_ / "x.bmp");
  fs::create_directory(dir_ / "sub");
  Touch(dir_ / "x.bmp" / "in.bmp");
  Touch(dir_ / "sub" / "in.jpg");
  ASSERT_EQ(mkfifo((dir_ / "fifo.jpg").c_str(), 0644), 0);
  fs::create_symlink("gone.jpg", dir_ / "dangling.jpg");
  fs::create_symlink("sub", dir_ / "folder.jpeg");

  RecordingSearch search;
  EXPECT_EQ(ListCandidates(dir_.string(), search),
            (Names{"Scan.Bmp", "ro.bmp", "PHOTO.JPG", "a.b.jpg", "x.jpeg", "y.JpEg"}));
}

TEST(ChooseImage, SearchTextsAreTheFolderAndThePatternJoined) {
  struct Case {
    const char* img_dir;
    Names texts;
  } cases[] = {
      {"/pictures", {"/pictures/*.bmp", "/pictures/*.jpg", "/pictures/*.jpeg"}},
      {"/pictures/", {"/pictures//*.bmp", "/pictures//*.jpg", "/pictures//*.jpeg"}},
      {"", {"/*.bmp", "/*.jpg", "/*.jpeg"}},
      {"rel dir ", {"rel dir /*.bmp", "rel dir /*.jpg", "rel dir /*.jpeg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.img_dir);
    RecordingSearch search(false);
    FrozenClock clock(kWorked);
    EXPECT_EQ(ChooseImage(c.img_dir, search, clock), "");
    EXPECT_EQ(search.texts, c.texts);
    EXPECT_EQ(clock.reads, 0);
  }
}

TEST_F(ImageFolderTest, TrailingSeparatorIsKeptInTheResult) {
  Touch({"only.jpg"});
  RecordingSearch search;
  FrozenClock clock(kWorked);
  const std::string chosen = ChooseImage(dir_.string() + "/", search, clock);
  EXPECT_EQ(chosen, dir_.string() + "//only.jpg");
  EXPECT_TRUE(fs::is_regular_file(chosen));
  EXPECT_EQ(search.texts[0], dir_.string() + "//*.bmp");
}

TEST_F(ImageFolderTest, NoCandidateGivesNothingWithoutReadingTheClock) {
  fs::create_directory(dir_ / "empty");
  fs::create_directory(dir_ / "others");
  Touch(dir_ / "others" / "x.gif");
  Touch(dir_ / "others" / ".h.jpg");
  fs::create_directory(dir_ / "others" / "x.bmp");
  Touch(dir_ / "a-file");
  for (const char* sub : {"empty", "others", "missing", "a-file"}) {
    SCOPED_TRACE(sub);
    RecordingSearch search;
    FrozenClock clock(kWorked);
    EXPECT_EQ(ChooseImage((dir_ / sub).string(), search, clock), "");
    EXPECT_EQ(search.texts.size(), 3u);
    EXPECT_EQ(clock.reads, 0);
  }
}

TEST_F(ImageFolderTest, OneCandidateIsChosenWhateverTheClock) {
  Touch({"one.jpeg", "x.gif"});
  for (SystemTime t : {kMidnight, kWorked, SystemTime{23, 59, 59, 999}, SystemTime{6, 0, 0, 1}}) {
    RecordingSearch search;
    FrozenClock clock(t);
    EXPECT_EQ(ChooseImage(dir_.string(), search, clock), dir_.string() + "/one.jpeg");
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
    FrozenClock clock(kWorked);
    Randomize(clock);
    EXPECT_EQ(RandSeed(), 45296789u);
    EXPECT_EQ(RandomIndex(c.n), c.index);
    EXPECT_EQ(RandSeed(), 2099557098u);
  }
}

TEST(Generator, MidnightDrawsTheFirstIndex) {
  for (std::uint32_t n : {1u, 2u, 3u, 1000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(n);
    FrozenClock clock(kMidnight);
    Randomize(clock);
    EXPECT_EQ(RandSeed(), 0u);
    EXPECT_EQ(RandomIndex(n), 0u);
    EXPECT_EQ(RandSeed(), 1u);
  }
}

TEST(Generator, SeedComesFromTheTimeOfDayAlone) {
  FrozenClock clock(SystemTime{23, 59, 59, 999});
  Randomize(clock);
  EXPECT_EQ(RandSeed(), 86399999u);
  RandomIndex(7);
  Randomize(clock);  // replaces whatever the previous draws left
  EXPECT_EQ(RandSeed(), 86399999u);
}

TEST(ChooseImage, DrawsFromTheListInDeliveryOrder) {
  // Ten names in no particular order; at the worked time the draw takes the fifth.
  ScriptedSearch search({{"/p/*.bmp", {"q", "c", "m"}},
                         {"/p/*.jpg", {"z", "a", "k", "a"}},
                         {"/p/*.jpeg", {"y", "d", "e"}}});
  EXPECT_EQ(ListCandidates("/p", search),
            (Names{"q", "c", "m", "z", "a", "k", "a", "y", "d", "e"}));
  for (int run = 0; run < 2; ++run) {  // the same time of day gives the same file
    FrozenClock clock(kWorked);
    EXPECT_EQ(ChooseImage("/p", search, clock), "/p/a");
    EXPECT_EQ(clock.reads, 1);
  }
}

TEST(ChooseImage, AFailedOpenEndsOnlyItsPass) {
  // The "*.bmp" and "*.jpeg" openings fail; the "*.jpg" pass still counts.
  ScriptedSearch search({{"/*.jpg", {"x", "y", "z"}}});
  EXPECT_EQ(ListCandidates("", search), (Names{"x", "y", "z"}));
  FrozenClock clock(kWorked);
  EXPECT_EQ(ChooseImage("", search, clock), "/y");  // index 1 of 3, after the bare separator
}

}  // namespace
}  // namespace imagepick
