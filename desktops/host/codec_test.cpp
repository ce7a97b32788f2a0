#include "desktops/host/codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace desktops {
namespace {

using layout::kMaxCoordinate;
using layout::kMaxMonitors;
using layout::Monitor;
using layout::MonitorLayout;
using layout::Placement;
using Mode = MonitorLayout::Mode;
using Bytes = std::vector<std::uint8_t>;

std::string Describe(const MonitorLayout& layout) {
  std::string text = std::to_string(static_cast<int>(layout.mode)) + " " +
                     std::to_string(layout.width) + "x" + std::to_string(layout.height);
  for (const Monitor& m : layout.monitors) {
    const layout::Rect& r = m.rect;
    text += " [" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) +
            "x" + std::to_string(r.height) + " '" + m.name + "']";
  }
  return text;
}

std::string Describe(const Request& r) {
  std::string text = "op " + std::to_string(static_cast<int>(r.operation)) + " placement " +
                     std::to_string(static_cast<int>(r.placement)) + " paths";
  for (const std::string& path : r.paths) text += " '" + path + "'";
  return text + " layout " + Describe(r.layout);
}

std::string Describe(const layout::Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

std::string Describe(const Reply& r) {
  return "op " + std::to_string(static_cast<int>(r.operation)) + (r.answered ? " yes " : " no ") +
         Describe(r.layout) + (r.greeter_cannot_read ? " greeter cannot read" : "") + " screen " +
         Describe(r.screen);
}

MonitorLayout Monitors(std::size_t count, Mode mode = Mode::kEach) {
  MonitorLayout layout;
  layout.mode = mode;
  for (std::size_t i = 0; i < count; ++i) {
    const int at = static_cast<int>(i) * 1920;
    layout.monitors.push_back({"DP-" + std::to_string(i), {at, 0, 1920, 1080}});
  }
  return layout;
}

Request EachRequest(std::size_t count, Operation operation = Operation::kShowEach) {
  Request r{operation, {}, Placement::kFill, Monitors(count)};
  for (std::size_t i = 0; i < count; ++i) r.paths.push_back("/p/w " + std::to_string(i) + ".bmp");
  return r;
}

TEST(DesktopCodec, RequestsComeBackAsSent) {
  MonitorLayout far = Monitors(2);
  far.width = kMaxCoordinate;
  far.height = -kMaxCoordinate;
  far.monitors[0] = {std::string(kMaxName, 'n'), -kMaxCoordinate, kMaxCoordinate, kMaxCoordinate,
                     -kMaxCoordinate};
  far.monitors[1].name = "";
  const Request cases[] = {
      {Operation::kRecord, {"/home/u/Solvane/Wallpaper.bmp"}, Placement::kTile, {}},
      {Operation::kShow, {"/a b/é.bmp"}, Placement::kSpan, {}},
      {Operation::kShow, {""}, Placement::kCentre, {}},
      {Operation::kShow, {"/" + std::string(kMaxPath - 1, 'p')}, Placement::kStretch, {}},
      {Operation::kMonitors, {}, Placement::kFit, {}},
      {Operation::kScreen, {}, Placement::kCentre, {}},
      EachRequest(2, Operation::kRecordEach),
      EachRequest(kMaxMonitors),
      {Operation::kRecordEach, {"/1", "/2"}, Placement::kCentre, far},
      {Operation::kShowEach, {}, Placement::kFill, Monitors(0)},
      {Operation::kLockScreen, {"/home/u/Solvane/Wallpaper.bmp"}, Placement::kTile, {}},
  };
  for (const Request& request : cases) {
    SCOPED_TRACE(Describe(request));
    const std::optional<Bytes> bytes = EncodeRequest(request);
    ASSERT_TRUE(bytes);
    const std::optional<Request> back = DecodeRequest(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(Describe(*back), Describe(request));
    EXPECT_EQ(RequestVersion(*bytes), kProtocolVersion);
  }
}

TEST(DesktopCodec, RepliesComeBackAsSent) {
  MonitorLayout composed = Monitors(3, Mode::kComposed);
  composed.width = 5760;
  composed.height = 1080;
  const Reply cases[] = {
      {Operation::kRecord, true, {}},
      {Operation::kShow, false, {}},
      {Operation::kShowEach, true, {}},
      {Operation::kMonitors, false, {}},
      {Operation::kMonitors, true, Monitors(2)},
      {Operation::kMonitors, true, composed},
      {Operation::kMonitors, true, Monitors(kMaxMonitors)},
      {Operation::kLockScreen, true, {}},
      {Operation::kLockScreen, false, {}, /*greeter_cannot_read=*/true},
      {Operation::kLockScreen, true, {}, /*greeter_cannot_read=*/true},
      {Operation::kScreen, true, {}, false, {0, 0, 1624, 800}},
      {Operation::kScreen, true, {}, false, {-kMaxCoordinate, kMaxCoordinate, kMaxCoordinate, 1}},
      {Operation::kScreen, false, {}, false, {}},
  };
  for (const Reply& reply : cases) {
    SCOPED_TRACE(Describe(reply));
    const std::optional<Bytes> bytes = EncodeReply(reply);
    ASSERT_TRUE(bytes);
    const std::optional<Reply> back = DecodeReply(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(Describe(*back), Describe(reply));
  }
}

// A message the other side would refuse is not made at all.
TEST(DesktopCodec, NothingBeyondTheBoundsIsEncoded) {
  const struct Case {
    const char* name;
    std::function<void(Request&)> spoil;
  } cases[] = {
      {"a monitor too many", [](Request& r) { r = EachRequest(kMaxMonitors + 1); }},
      {"a path too long", [](Request& r) { r.paths[0] = std::string(kMaxPath + 1, 'p'); }},
      {"a name too long", [](Request& r) { r.layout.monitors[1].name.assign(kMaxName + 1, 'n'); }},
      {"a NUL in a path", [](Request& r) { r.paths[1] = std::string("/a\0b", 4); }},
      {"a NUL in a name", [](Request& r) { r.layout.monitors[0].name = std::string("A\0", 2); }},
      {"x past the bound", [](Request& r) { r.layout.monitors[0].rect.x = kMaxCoordinate + 1; }},
      {"height past the bound",
       [](Request& r) { r.layout.monitors[1].rect.height = -kMaxCoordinate - 1; }},
      {"width of the whole past it", [](Request& r) { r.layout.width = kMaxCoordinate + 1; }},
      {"a path too few", [](Request& r) { r.paths.pop_back(); }},
      {"two paths for one show", [](Request& r) { r.operation = Operation::kShow; }},
      {"two paths for the lock screen", [](Request& r) { r.operation = Operation::kLockScreen; }},
      {"a path for the monitors",
       [](Request& r) {
         r.operation = Operation::kMonitors;
         r.paths = {"/a"};
       }},
      {"a path for the screen",
       [](Request& r) {
         r.operation = Operation::kScreen;
         r.paths = {"/a"};
       }},
      {"no such placement", [](Request& r) { r.placement = static_cast<Placement>(6); }},
      {"no such mode", [](Request& r) { r.layout.mode = static_cast<Mode>(3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request = EachRequest(2);
    ASSERT_TRUE(EncodeRequest(request));
    c.spoil(request);
    EXPECT_FALSE(EncodeRequest(request));
  }
  Reply reply{Operation::kMonitors, true, Monitors(kMaxMonitors + 1)};
  EXPECT_FALSE(EncodeReply(reply));
  reply.layout = Monitors(1);
  reply.layout.monitors[0].rect.y = kMaxCoordinate + 1;
  EXPECT_FALSE(EncodeReply(reply));
  EXPECT_FALSE(EncodeReply({Operation::kScreen, true, {}, false, {0, 0, kMaxCoordinate + 1, 768}}));
  EXPECT_FALSE(EncodeReply({Operation::kScreen, true, {}, false, {-kMaxCoordinate - 1, 0, 1, 1}}));
}

// The bytes of a message written out field by field, each as the wire has it: valid as they
// start, each case below spoiling one field.
struct WireMonitor {
  std::int32_t x = 0, y = 0, width = 1920, height = 1080;
  std::string name = "HDMI-1";
};

struct Wire {
  std::string magic = "SVDQ";
  std::uint32_t version = kProtocolVersion;
  std::uint32_t operation = 4;  // kShowEach
  std::uint32_t second = 4;     // a request's placement (kFill), a reply's answer
  std::vector<std::string> paths = {"/p/w 1.bmp", "/p/w 2.bmp"};
  std::optional<std::uint32_t> path_count;
  std::optional<std::uint32_t> last_path_length;
  bool has_layout = true;
  std::uint32_t mode = 1;  // kEach
  std::int32_t width = 0, height = 0;
  std::vector<WireMonitor> monitors = {{}, {1920, 0, 1280, 1024, "DP-2"}};
  std::optional<std::uint32_t> monitor_count;
  std::optional<std::uint32_t> last_name_length;
  std::optional<WireMonitor> screen;  // a reply's screen, after the layout's place
  std::string after;

  static Wire Reply() {
    Wire w;
    w.magic = "SVDR";
    w.operation = 2;  // kMonitors
    w.second = 1;
    return w;
  }
  bool reply() const { return magic == "SVDR"; }

  Bytes Encode() const {
    Bytes b(magic.begin(), magic.end());
    const auto number = [&b](std::uint32_t value, int size) {
      for (int i = 0; i < size; ++i) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const auto text = [&](const std::string& s, std::optional<std::uint32_t> length) {
      number(length.value_or(static_cast<std::uint32_t>(s.size())), 4);
      b.insert(b.end(), s.begin(), s.end());
    };
    number(version, 2);
    number(operation, 1);
    number(second, 1);
    if (!reply()) {
      number(path_count.value_or(static_cast<std::uint32_t>(paths.size())), 4);
      for (std::size_t i = 0; i < paths.size(); ++i) {
        text(paths[i], i + 1 == paths.size() ? last_path_length : std::nullopt);
      }
    }
    if (has_layout) {
      number(mode, 1);
      number(static_cast<std::uint32_t>(width), 4);
      number(static_cast<std::uint32_t>(height), 4);
      number(monitor_count.value_or(static_cast<std::uint32_t>(monitors.size())), 4);
      for (std::size_t i = 0; i < monitors.size(); ++i) {
        const WireMonitor& m = monitors[i];
        for (std::int32_t v : {m.x, m.y, m.width, m.height}) {
          number(static_cast<std::uint32_t>(v), 4);
        }
        text(m.name, i + 1 == monitors.size() ? last_name_length : std::nullopt);
      }
    }
    if (screen) {
      for (std::int32_t v : {screen->x, screen->y, screen->width, screen->height}) {
        number(static_cast<std::uint32_t>(v), 4);
      }
    }
    b.insert(b.end(), after.begin(), after.end());
    return b;
  }
};

TEST(DesktopCodec, TheWireHoldsEachFieldInItsPlace) {
  Request request{Operation::kShowEach, {"/p/w 1.bmp", "/p/w 2.bmp"}, Placement::kFill, {}};
  request.layout.mode = Mode::kEach;
  request.layout.monitors = {{"HDMI-1", {0, 0, 1920, 1080}}, {"DP-2", {1920, 0, 1280, 1024}}};
  EXPECT_EQ(EncodeRequest(request), Wire().Encode());
  Reply reply{Operation::kMonitors, true, request.layout};
  EXPECT_EQ(EncodeReply(reply), Wire::Reply().Encode());
}

constexpr std::uint32_t kHuge = 0xffffffff;
constexpr std::int32_t kPast = kMaxCoordinate + 1;

TEST(DesktopCodec, MalformedMessagesAreInvalid) {
  const struct Case {
    const char* name;
    std::function<void(Wire&)> spoil;
    bool request_only = false;  // spoils what a reply does not carry
  } cases[] = {
      {"another magic", [](Wire& w) { w.magic = "SVDX"; }},
      {"the other message's magic", [](Wire& w) { w.magic = w.reply() ? "SVDQ" : "SVDR"; }},
      {"an older version", [](Wire& w) { w.version = kProtocolVersion - 1; }},
      {"a newer version", [](Wire& w) { w.version = kProtocolVersion + 1; }},
      {"no such operation", [](Wire& w) { w.operation = 7; }},
      {"no such placement or answer", [](Wire& w) { w.second = w.reply() ? 2 : 6; }},
      {"a path count that overruns", [](Wire& w) { w.path_count = 3; }, true},
      {"a huge path count", [](Wire& w) { w.path_count = kHuge; }, true},
      {"a path length that overruns", [](Wire& w) { w.last_path_length = 11; }, true},
      {"a huge path length", [](Wire& w) { w.last_path_length = kHuge; }, true},
      {"a path too long", [](Wire& w) { w.paths[1] = std::string(kMaxPath + 1, 'p'); }, true},
      {"a NUL in a path", [](Wire& w) { w.paths[0] = std::string("/p\0", 3); }, true},
      {"paths and monitors that differ", [](Wire& w) { w.monitors.pop_back(); }, true},
      {"no layout", [](Wire& w) { w.has_layout = false; }},
      {"no such mode", [](Wire& w) { w.mode = 3; }},
      {"a width out of range", [](Wire& w) { w.width = kPast; }},
      {"a height out of range", [](Wire& w) { w.height = -kPast; }},
      {"an x out of range", [](Wire& w) { w.monitors[0].x = -kPast; }},
      {"a y out of range", [](Wire& w) { w.monitors[1].y = kPast; }},
      {"a monitor's width out of range", [](Wire& w) { w.monitors[0].width = INT32_MIN; }},
      {"a monitor's height out of range", [](Wire& w) { w.monitors[1].height = INT32_MAX; }},
      {"a monitor count past the end", [](Wire& w) { w.monitor_count = 3; }},
      {"a huge monitor count", [](Wire& w) { w.monitor_count = kHuge; }},
      {"a monitor too many",
       [](Wire& w) {
         w.monitors.resize(kMaxMonitors + 1);
         w.paths.resize(kMaxMonitors + 1, "/p");
       }},
      {"a name length past the end", [](Wire& w) { w.last_name_length = 5; }},
      {"a huge name length", [](Wire& w) { w.last_name_length = kHuge; }},
      {"a name too long", [](Wire& w) { w.monitors[0].name.assign(kMaxName + 1, 'n'); }},
      {"a NUL in a name", [](Wire& w) { w.monitors[1].name = std::string("D\0P", 3); }},
      {"a byte left over", [](Wire& w) { w.after = "x"; }},
      {"over a MiB", [](Wire& w) { w.after.assign(kMaxMessage, 'x'); }},
  };
  for (const Wire& valid : {Wire(), Wire::Reply()}) {
    for (const Case& c : cases) {
      if (valid.reply() && c.request_only) continue;
      Wire wire = valid;
      c.spoil(wire);
      SCOPED_TRACE(std::string(valid.magic) + ": " + c.name);
      const Bytes bytes = wire.Encode();
      EXPECT_FALSE(valid.reply() ? DecodeReply(bytes).has_value()
                                 : DecodeRequest(bytes).has_value());
    }
    SCOPED_TRACE(valid.magic);
    const Bytes bytes = valid.Encode();
    EXPECT_TRUE(valid.reply() ? DecodeReply(bytes).has_value() : DecodeRequest(bytes).has_value());
    // Cut anywhere.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
      EXPECT_FALSE(valid.reply() ? DecodeReply(cut).has_value() : DecodeRequest(cut).has_value())
          << size << " bytes";
    }
  }
}

// The reply's layout comes with kMonitors only; the other operations' replies have none.
TEST(DesktopCodec, AReplyHoldsALayoutForTheMonitorsAlone) {
  Wire wire = Wire::Reply();
  wire.operation = 1;  // kShow
  EXPECT_FALSE(DecodeReply(wire.Encode()));
  wire.has_layout = false;
  EXPECT_TRUE(DecodeReply(wire.Encode()));
  wire.operation = 2;
  EXPECT_FALSE(DecodeReply(wire.Encode()));
}

// The lock screen's reply holds its flag after the answer, and nothing else.
TEST(DesktopCodec, ALockScreenReplyHoldsWhetherTheGreeterCouldRead) {
  Wire wire = Wire::Reply();
  wire.operation = 5;  // kLockScreen
  wire.has_layout = false;
  wire.after = std::string(1, '\x01');
  const std::optional<Reply> reply = DecodeReply(wire.Encode());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->operation, Operation::kLockScreen);
  EXPECT_TRUE(reply->answered);
  EXPECT_TRUE(reply->greeter_cannot_read);
  for (const std::string& spoilt : {std::string(), std::string(1, '\x02'), std::string(2, '\0')}) {
    wire.after = spoilt;
    EXPECT_FALSE(DecodeReply(wire.Encode())) << wire.after.size() << " bytes after the answer";
  }
}

// The screen comes with kScreen only, its four numbers each within the bound.
TEST(DesktopCodec, AReplyHoldsTheScreenForTheScreenAlone) {
  Wire wire = Wire::Reply();
  wire.operation = 6;  // kScreen
  wire.has_layout = false;
  wire.screen = WireMonitor{0, 0, 1624, 800, ""};
  const std::optional<Reply> reply = DecodeReply(wire.Encode());
  ASSERT_TRUE(reply);
  EXPECT_EQ(Describe(reply->screen), "0,0 1624x800");
  EXPECT_EQ(EncodeReply(*reply), wire.Encode());
  const Bytes bytes = wire.Encode();
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(
        DecodeReply(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size))))
        << size << " bytes";
  }
  for (std::int32_t WireMonitor::*field :
       {&WireMonitor::x, &WireMonitor::y, &WireMonitor::width, &WireMonitor::height}) {
    for (std::int32_t past : {kPast, -kPast}) {
      Wire far = wire;
      (*far.screen).*field = past;
      EXPECT_FALSE(DecodeReply(far.Encode()));
    }
  }
  Wire with_layout = wire;
  with_layout.has_layout = true;
  EXPECT_FALSE(DecodeReply(with_layout.Encode()));
  Wire without = wire;
  without.screen.reset();
  EXPECT_FALSE(DecodeReply(without.Encode()));
  wire.operation = 2;  // kMonitors: a layout, no screen
  EXPECT_FALSE(DecodeReply(wire.Encode()));
}

TEST(DesktopCodec, TheVersionOfARequestShowsAlone) {
  Wire wire;
  wire.version = kProtocolVersion + 7;
  wire.paths.clear();
  EXPECT_EQ(RequestVersion(wire.Encode()), kProtocolVersion + 7);
  EXPECT_EQ(RequestVersion(Wire::Reply().Encode()), std::nullopt);
  EXPECT_EQ(RequestVersion(Bytes{'S', 'V', 'D', 'Q', 1}), std::nullopt);
  EXPECT_EQ(RequestVersion(Bytes{}), std::nullopt);
}

}  // namespace
}  // namespace desktops
