// The record of the per-monitor bitmaps the program wrote.
#include "app/bitmap_record.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory/memory_platform.h"

namespace {

using platform::memory::MemoryPlatform;

// A file may be replaced when it is not there, or is the file recorded for its name: not after
// a change of a single byte, nor one of the same bytes that grew, nor one never recorded.
TEST(BitmapRecord, OnlyTheRecordedFileOrNoneMayBeReplaced) {
  MemoryPlatform memory;
  base::FileSystem& files = memory.platform().files;
  const std::string a = memory.folder() + "w 2.bmp", b = memory.folder() + "w 3.bmp";
  app::BitmapRecord record;
  EXPECT_TRUE(record.MayReplace(files, a));  // nothing there
  memory.AddFile(a, std::string(3 << 20, 'x'));
  EXPECT_FALSE(record.MayReplace(files, a));  // never recorded
  record.Record(files, a);
  EXPECT_TRUE(record.MayReplace(files, a));
  std::string changed(3 << 20, 'x');
  changed[2 << 20] = 'y';
  memory.AddFile(a, changed);
  EXPECT_FALSE(record.MayReplace(files, a));
  memory.AddFile(a, std::string(3 << 20, 'x') + "x");
  EXPECT_FALSE(record.MayReplace(files, a));
  memory.AddFile(a, std::string(3 << 20, 'x'));
  memory.AddFile(b, "");
  record.Record(files, b);
  // Kept and read back in its file, names of any bytes included.
  const std::string odd = memory.folder() + "100%\r\n 4.bmp";
  memory.AddFile(odd, "z");
  record.Record(files, odd);
  const std::string path = memory.folder() + "Solvane.bitmaps";
  record.Write(files, path, memory.platform().error_report);
  const app::BitmapRecord read = app::BitmapRecord::Read(files, path);
  EXPECT_EQ(read.Text(), record.Text());
  for (const std::string& bitmap : {a, b, odd}) EXPECT_TRUE(read.MayReplace(files, bitmap));
  EXPECT_TRUE(memory.notices().empty());
}

// A record that cannot be written costs the next run its knowledge of the bitmaps, not this
// run: a notice says why.
TEST(BitmapRecord, ARefusedWriteIsANotice) {
  MemoryPlatform memory;
  const std::string path = memory.folder() + "Solvane.bitmaps";
  memory.AddFile(path, "old");
  memory.SetReadOnly(path);
  app::BitmapRecord().Write(memory.platform().files, path, memory.platform().error_report);
  ASSERT_EQ(memory.notices().size(), 1u);
  EXPECT_EQ(memory.notices()[0].rfind("PerMonitor: " + path + " not written: ", 0), 0u);
  EXPECT_EQ(memory.File(path), "old");
  EXPECT_TRUE(memory.reports().empty());
}

TEST(BitmapRecord, DamagedOrForeignTextsAreNone) {
  const std::string header = "Solvane monitor bitmaps 1\n";
  EXPECT_TRUE(app::BitmapRecord::Parse(header));
  EXPECT_TRUE(app::BitmapRecord::Parse(header + "0123456789abcdef 12 /w 2.bmp\n"));
  for (const std::string& text :
       {std::string(), std::string("Solvane monitor bitmaps 2\n"), header + "x\n",
        header + "0123456789abcdef 12 /w 2.bmp",  // cut short
        header + "0123456789ABCDEF 12 /w 2.bmp\n", header + "0123456789abcdef -1 /w 2.bmp\n",
        header + "0123456789abcdef 12 \n", header + "0123456789abcdef 12 /%zz\n",
        header + "0123456789abcdef 99999999999999999999 /w\n"}) {
    EXPECT_FALSE(app::BitmapRecord::Parse(text)) << text;
  }
  std::string many = header;
  for (std::size_t i = 0; i <= app::BitmapRecord::kMaxEntries; ++i) {
    many += "0123456789abcdef 1 /w " + std::to_string(i) + ".bmp\n";
  }
  EXPECT_FALSE(app::BitmapRecord::Parse(many));
}

}  // namespace
