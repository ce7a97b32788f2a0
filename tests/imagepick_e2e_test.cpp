// A folder without candidate images ends the run quietly once the settings are written back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "tests/e2e.h"

namespace {

namespace fs = std::filesystem;
using e2e::IniText;
using e2e::ReadFile;
using e2e::WriteFile;

// Everything below dir: file contents, "<dir>" for folders, "<other>" for the rest.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string key = fs::relative(e.path(), dir).string();
    // The link test comes first because is_regular_file() and is_directory() follow links. A fifo
    // must land here too: opening one for reading blocks until a writer appears.
    if (e.is_symlink() || (!e.is_regular_file() && !e.is_directory())) {
      all[key] = "<other>";
    } else {
      all[key] = e.is_directory() ? "<dir>" : ReadFile(e.path());
    }
  }
  return all;
}

// Each case gets a fresh sandbox, and the folder tree is compared before and after the run, so a
// stray file fails the test wherever it lands below the sandbox.
TEST(ImageChoiceRun, NoCandidateEndsQuietly) {
  struct Case {
    const char* name;
    const char* apply;
    void (*setup)(const e2e::Sandbox&);
  } cases[] = {
      {"missing folder", "0", [](const e2e::Sandbox&) {}},
      {"missing folder, apply asked", "1", [](const e2e::Sandbox&) {}},
      {"empty folder", "1",
       [](const e2e::Sandbox& b) { fs::create_directory(b.dir() / "images"); }},
      {"only non-candidates", "1",
       [](const e2e::Sandbox& b) {
         const fs::path images = b.dir() / "images";
         // A folder with a picture's extension; this call also makes images itself, which the
         // writes below need.
         fs::create_directories(images / "x.bmp");
         for (const char* n : {"x.gif", "x.png", "x.jpe", ".hidden.jpg", "x.bmp/in.bmp"}) {
           WriteFile(images / n, "x");
         }
         mkfifo((images / "fifo.jpeg").c_str(), 0644);
         // The target is relative to images and is never created, so the name matches but nothing
         // can be opened.
         fs::create_symlink("nowhere.jpg", images / "dangling.jpg");
       }},
      {"a file for a folder", "1",
       [](const e2e::Sandbox& b) { WriteFile(b.dir() / "images", "not a folder"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Sandbox box;
    const std::string f = box.folder();
    const std::string settings = IniText(f + "wall.bmp", f + "images", "1", c.apply);
    WriteFile(box.ini(), settings);
    c.setup(box);
    // Taken after setup, so the case's own files are in both snapshots.
    auto before = Snapshot(box.dir());
    before.erase("Solvane.ini");

    e2e::Result r = box.Run();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    auto after = Snapshot(box.dir());
    // A missing file would read as "" through operator[] and so differ from the settings text.
    EXPECT_EQ(after["Solvane.ini"], settings);
    after.erase("Solvane.ini");
    EXPECT_EQ(after["Solvane.ini.lock"], "");  // what the settings' writers take turns by
    after.erase("Solvane.ini.lock");
    EXPECT_EQ(after, before);  // no wallpaper bitmap, nothing in the private HOME
  }
}

}  // namespace
