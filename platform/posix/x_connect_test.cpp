// The screen's depth from the X server's reply to a new connection: real servers (with and
// without a cookie to show) and a server of the test's own that replies with crafted bytes.
#include "platform/posix/x_connect.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "platform/testing/unix_socket.h"
#include "desktops/testing/xvfb.h"

namespace {

namespace fs = std::filesystem;
namespace dt = desktops::testing;
namespace pt = platform::testing;
using platform::posix::XRootDepth;
using namespace std::chrono_literals;

constexpr auto kLimit = 5000ms;

void Le16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8 & 0xff));
}
void Be16(std::string& out, std::size_t v) {
  out.push_back(static_cast<char>(v >> 8 & 0xff));
  out.push_back(static_cast<char>(v & 0xff));
}

// One screen of a set-up reply: its root depth, and depths of visuals counts before the end.
std::string Screen(int root_depth, const std::vector<int>& visuals_per_depth) {
  std::string s(38, '\0');
  s.push_back(static_cast<char>(root_depth));
  s.push_back(static_cast<char>(visuals_per_depth.size()));
  for (int visuals : visuals_per_depth) {
    s.push_back(24);
    s.push_back(0);
    Le16(s, static_cast<unsigned>(visuals));
    s.append(4, '\0');
    s.append(static_cast<std::size_t>(24 * visuals), '\x01');
  }
  return s;
}

// A successful set-up reply (little-endian) with a vendor name, two pixmap formats and these
// screens; length: the length field, else the true one.
std::string Reply(const std::vector<std::string>& screens, int length = -1) {
  const std::string vendor = "The Test Server";  // 15 bytes, padded to 16
  std::string rest(16, '\0');
  Le16(rest, static_cast<unsigned>(vendor.size()));
  Le16(rest, 0xffff);
  rest.push_back(static_cast<char>(screens.size()));
  rest.push_back(2);
  rest.append(10, '\0');
  rest += vendor + '\0';
  rest.append(16, '\x02');
  for (const std::string& s : screens) rest += s;
  while (rest.size() % 4 != 0) rest.push_back('\0');
  std::string reply = {1, 0};
  Le16(reply, 11);
  Le16(reply, 0);
  Le16(reply, length >= 0 ? static_cast<unsigned>(length) : static_cast<unsigned>(rest.size() / 4));
  return reply + rest;
}

// A server on a socket of its own that reads a set-up request and sends answer (then closes,
// or keeps silent when hold).
class FakeServer {
 public:
  FakeServer(std::string answer, bool hold = false) {
    const fs::path path = dir_ / "X";
    fd_ = platform::testing::ListenOnUnixSocket(path, 1);
    if (fd_ < 0) ADD_FAILURE() << "cannot listen on " << path;
    display_ = path.string() + ":0";
    thread_ = std::thread([this, answer = std::move(answer), hold] {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return;
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char request[12];
      std::size_t got = 0;
      while (got < sizeof request) {
        const ssize_t n = read(client, request + got, sizeof request - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      if (!hold) {
        [[maybe_unused]] ssize_t n = write(client, answer.data(), answer.size());
      } else {
        pollfd c{client, POLLIN, 0};
        poll(&c, 1, 10000);  // until the client goes
      }
      close(client);
    });
  }
  ~FakeServer() {
    thread_.join();
    close(fd_);
  }
  std::string display(const std::string& screen = "") const { return display_ + screen; }

 private:
  pt::TempDir dir_{"solvane-x"};
  int fd_ = -1;
  std::string display_;
  std::thread thread_;
};

TEST(XRootDepth, ReadsTheScreensDepthAndRefusesMalformedReplies) {
  const std::string one = Screen(16, {2, 0, 1});
  // A depth that claims 1000 visuals and holds one.
  std::string too_many_visuals = Screen(16, {1});
  too_many_visuals[42] = '\xe8';
  too_many_visuals[43] = '\x03';
  struct Case {
    const char* name;
    std::string answer;
    std::string screen;  // after the display number
    std::optional<int> depth;
  } cases[] = {
      {"one screen", Reply({one}), "", 16},
      {"screen 0 named", Reply({one}), ".0", 16},
      {"the second screen", Reply({one, Screen(8, {1})}), ".1", 8},
      {"a screen that is not there", Reply({one}), ".1", std::nullopt},
      {"refused (no authorization)",
       std::string("\0\x10\x0b\0\0\0\x05\0", 8) + std::string(20, 'x'), "", std::nullopt},
      {"asked to authenticate", std::string("\x02\0\0\0\0\0\x01\0abcd", 12), "", std::nullopt},
      {"cut short", Reply({one}).substr(0, 60), "", std::nullopt},
      {"closed before any byte", "", "", std::nullopt},
      {"screens beyond its length", Reply({one, Screen(8, {1})}, 12), ".1", std::nullopt},
      {"visuals beyond its end", Reply({too_many_visuals, Screen(8, {})}), ".1", std::nullopt},
      {"a depth of 0", Reply({Screen(0, {})}), "", std::nullopt},
      {"a depth of 200", Reply({Screen(200, {})}), "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server(c.answer);
    EXPECT_EQ(XRootDepth(server.display(c.screen).c_str(), kLimit), c.depth);
  }
}

TEST(XRootDepth, ServerThatNeverRepliesIsGivenUpInTime) {
  FakeServer server("", true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(XRootDepth(server.display().c_str(), 300ms), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(XRootDepth, NamesThatReachNoServer) {
  for (const char* display : {"", "nonsense", ":", ":x", ":123456", "/no/such/socket:0"}) {
    SCOPED_TRACE(display);
    EXPECT_EQ(XRootDepth(display, kLimit), std::nullopt);
  }
  EXPECT_EQ(XRootDepth(nullptr, kLimit), std::nullopt);
}

// Real servers, with the depth asked for; one that wants the cookie of an Xauthority file.
TEST(XRootDepth, RealServersTellTheirDepth) {
  for (int depth : {24, 16, 8}) {
    SCOPED_TRACE(depth);
    dt::Xvfb server(16, 16, depth);
    if (!server.installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps installs it)";
    ASSERT_FALSE(server.display().empty()) << server.error();
    EXPECT_EQ(XRootDepth(server.display().c_str(), kLimit), depth);
    EXPECT_EQ(XRootDepth(("unix" + server.display()).c_str(), kLimit), depth);
    // Kept, the connection stays open: the server has nothing to say on it, nor closes it.
    platform::posix::UniqueFd kept;
    EXPECT_EQ(XRootDepth(server.display().c_str(), kLimit, &kept), depth);
    ASSERT_TRUE(kept.ok());
    pollfd p{kept.get(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 100), 0);
  }
}

TEST(XRootDepth, ShowsTheCookieOfTheXauthorityFile) {
  pt::TempDir dir("solvane-xauth");
  // A FamilyWild entry for any display number, as xauth writes for "add :N".
  const std::string cookie = "0123456789abcdef";
  std::string entry;
  Be16(entry, 65535);
  Be16(entry, 0);
  Be16(entry, 0);
  Be16(entry, 18);
  entry += "MIT-MAGIC-COOKIE-1";
  Be16(entry, cookie.size());
  entry += cookie;
  const fs::path file = dir / "Xauthority";
  pt::WriteFile(file, entry);
  dt::Xvfb server(16, 16, 16, {"-auth", file.string()});
  if (!server.installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps installs it)";
  ASSERT_FALSE(server.display().empty()) << server.error();
  const char* saved = std::getenv("XAUTHORITY");
  const std::string before = saved != nullptr ? saved : "";
  setenv("XAUTHORITY", file.c_str(), 1);
  EXPECT_EQ(XRootDepth(server.display().c_str(), kLimit), 16);
  // Without it the server refuses the connection: no depth.
  const fs::path other = dir / "other";
  std::string wrong = entry;
  wrong.back() ^= 1;
  pt::WriteFile(other, wrong);
  setenv("XAUTHORITY", other.c_str(), 1);
  platform::posix::UniqueFd kept;
  EXPECT_EQ(XRootDepth(server.display().c_str(), kLimit, &kept), std::nullopt);
  EXPECT_FALSE(kept.ok()) << "a refused connection is not kept";
  if (saved != nullptr) {
    setenv("XAUTHORITY", before.c_str(), 1);
  } else {
    unsetenv("XAUTHORITY");
  }
}

}  // namespace
