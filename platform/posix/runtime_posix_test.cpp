#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/testing/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(SystemLibraryFunction, AFunctionOfALibraryByItsSoname) {
  std::string reason;
  const auto pid =
      reinterpret_cast<pid_t (*)()>(SystemLibraryFunction("libc.so.6", "getpid", &reason));
  ASSERT_NE(pid, nullptr) << reason;
  EXPECT_EQ(pid(), getpid());
}

// Only the system's own folders are searched, as for the program's libraries at its start: a
// library in the working folder is not found there, and a path is no name.
TEST(SystemLibraryFunction, NothingItCannotFindByTheSystemsSearch) {
  Dl_info libc{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&getpid), &libc), 0);
  testing::TempDir dir;
  const fs::path here = dir / "libsolvane-here.so.6";
  fs::copy_file(libc.dli_fname, here);
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const struct {
    std::string soname;
    const char* function;
    std::string reason;  // a part of it
  } cases[] = {
      {"libsolvane-none.so.0", "getpid", "libsolvane-none.so.0"},
      {"libc.so.6", "solvane_no_such_function", "solvane_no_such_function"},
      {"libsolvane-here.so.6", "getpid", "libsolvane-here.so.6"},
      {"./libsolvane-here.so.6", "getpid", "not a library's name"},
      {here.string(), "getpid", "not a library's name"},
      {"", "getpid", "not a library's name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.soname);
    std::string reason;
    EXPECT_EQ(SystemLibraryFunction(c.soname.c_str(), c.function, &reason), nullptr);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
  fs::current_path(before);
}

}  // namespace
}  // namespace platform
