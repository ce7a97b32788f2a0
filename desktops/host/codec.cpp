// The request and reply between the program and the desktop module (codec.h).
#include "desktops/host/codec.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace desktops {

namespace {

using layout::Monitor;
using layout::MonitorLayout;
using layout::Placement;

using Magic = std::uint8_t[4];
constexpr Magic kRequestMagic = {'S', 'V', 'D', 'Q'};
constexpr Magic kReplyMagic = {'S', 'V', 'D', 'R'};

// Appends a message, giving up once it outgrows kMaxMessage.
class Writer {
 public:
  explicit Writer(const Magic& magic) {
    bytes_.assign(std::begin(magic), std::end(magic));
    Unsigned(kProtocolVersion, 2);
  }

  void U8(std::uint8_t value) { Unsigned(value, 1); }
  void I32(int value) { Unsigned(static_cast<std::uint32_t>(value), 4); }
  void Count(std::size_t count) {
    if (count > std::numeric_limits<std::uint32_t>::max()) fits_ = false;
    Unsigned(static_cast<std::uint32_t>(count), 4);
  }
  void Text(const std::string& text) {
    Count(text.size());
    if (text.size() > kMaxMessage - std::min(kMaxMessage, bytes_.size())) fits_ = false;
    if (fits_) bytes_.insert(bytes_.end(), text.begin(), text.end());
  }

  void Layout(const MonitorLayout& layout) {
    U8(static_cast<std::uint8_t>(layout.mode));
    I32(layout.width);
    I32(layout.height);
    Count(layout.monitors.size());
    for (const Monitor& m : layout.monitors) {
      if (!fits_) return;
      I32(m.rect.x);
      I32(m.rect.y);
      I32(m.rect.width);
      I32(m.rect.height);
      Text(m.name);
    }
  }

  void Screen(const layout::Rect& screen) {
    I32(screen.x);
    I32(screen.y);
    I32(screen.width);
    I32(screen.height);
  }

  bool fits() const { return fits_ && bytes_.size() <= kMaxMessage; }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  void Unsigned(std::uint32_t value, int width) {
    if (!fits_) return;
    for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  std::vector<std::uint8_t> bytes_;
  bool fits_ = true;
};

// Reads a message: any value out of its range or past the end makes it invalid, and every read
// after that gives nothing.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

  // The magic, then this protocol's version.
  bool Header(const Magic& magic) {
    if (!Begins(rest_, magic)) return false;
    rest_ = rest_.subspan(sizeof magic);
    return Unsigned(2) == kProtocolVersion && ok_;
  }

  // A value of an enumeration whose values run from 0 to last.
  template <typename Enum>
  Enum Choice(Enum last) {
    const std::uint32_t value = Unsigned(1);
    if (value > static_cast<std::uint32_t>(last)) Fail();
    return ok_ ? static_cast<Enum>(value) : Enum{};
  }
  bool Flag() { return Choice<std::uint8_t>(1) == 1; }

  int Coordinate() {
    const auto value = static_cast<std::int32_t>(Unsigned(4));
    if (value < -layout::kMaxCoordinate || value > layout::kMaxCoordinate) Fail();
    return ok_ ? value : 0;
  }

  std::size_t Count(std::size_t max) {
    const std::uint32_t count = Unsigned(4);
    if (count > max) Fail();
    return ok_ ? count : 0;
  }

  std::string Text(std::size_t max) {
    const std::size_t length = Count(max);
    if (length > rest_.size()) Fail();
    if (!ok_) return "";
    std::string text(rest_.begin(), rest_.begin() + static_cast<std::ptrdiff_t>(length));
    rest_ = rest_.subspan(length);
    if (text.find('\0') != std::string::npos) Fail();
    return text;
  }

  MonitorLayout Layout() {
    MonitorLayout layout;
    layout.mode = Choice(MonitorLayout::Mode::kComposed);
    layout.width = Coordinate();
    layout.height = Coordinate();
    const std::size_t count = Count(layout::kMaxMonitors);
    for (std::size_t i = 0; i < count && ok_; ++i) {
      Monitor m;
      m.rect.x = Coordinate();
      m.rect.y = Coordinate();
      m.rect.width = Coordinate();
      m.rect.height = Coordinate();
      m.name = Text(kMaxName);
      layout.monitors.push_back(std::move(m));
    }
    return layout;
  }

  layout::Rect Screen() {
    layout::Rect screen;
    screen.x = Coordinate();
    screen.y = Coordinate();
    screen.width = Coordinate();
    screen.height = Coordinate();
    return screen;
  }

  void Fail() {
    ok_ = false;
    rest_ = {};
  }
  bool ok() const { return ok_; }
  // Whole: valid, and nothing left over.
  bool Whole() const { return ok_ && rest_.empty(); }

  static bool Begins(std::span<const std::uint8_t> bytes, const Magic& magic) {
    return bytes.size() >= sizeof magic &&
           std::equal(std::begin(magic), std::end(magic), bytes.begin());
  }

 private:
  std::uint32_t Unsigned(std::size_t width) {
    if (!ok_ || rest_.size() < width) {
      Fail();
      return 0;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint32_t{rest_[i]} << (8 * i);
    rest_ = rest_.subspan(width);
    return value;
  }

  std::span<const std::uint8_t> rest_;
  bool ok_ = true;
};

bool ForEachMonitor(Operation operation) {
  return operation == Operation::kRecordEach || operation == Operation::kShowEach;
}

// How many paths a request of its operation holds.
std::size_t PathCount(const Request& request) {
  switch (request.operation) {
    case Operation::kRecord:
    case Operation::kShow:
    case Operation::kLockScreen:
      return 1;
    case Operation::kMonitors:
    case Operation::kScreen:
      return 0;
    case Operation::kRecordEach:
    case Operation::kShowEach:
      return request.layout.monitors.size();
  }
  return 0;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EncodeRequest(const Request& request) {
  Writer out(kRequestMagic);
  out.U8(static_cast<std::uint8_t>(request.operation));
  out.U8(static_cast<std::uint8_t>(request.placement));
  out.Count(request.paths.size());
  for (const std::string& path : request.paths) out.Text(path);
  if (ForEachMonitor(request.operation)) out.Layout(request.layout);
  if (!out.fits()) return std::nullopt;
  // One set of rules: what the other side would refuse is not sent.
  std::vector<std::uint8_t> bytes = out.Take();
  if (!DecodeRequest(bytes)) return std::nullopt;
  return bytes;
}

std::optional<std::vector<std::uint8_t>> EncodeReply(const Reply& reply) {
  Writer out(kReplyMagic);
  out.U8(static_cast<std::uint8_t>(reply.operation));
  out.U8(reply.answered ? 1 : 0);
  if (reply.operation == Operation::kMonitors) out.Layout(reply.layout);
  if (reply.operation == Operation::kLockScreen) out.U8(reply.greeter_cannot_read ? 1 : 0);
  if (reply.operation == Operation::kScreen) out.Screen(reply.screen);
  if (!out.fits()) return std::nullopt;
  std::vector<std::uint8_t> bytes = out.Take();
  if (!DecodeReply(bytes)) return std::nullopt;
  return bytes;
}

std::optional<Request> DecodeRequest(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxMessage) return std::nullopt;
  Reader in(bytes);
  if (!in.Header(kRequestMagic)) return std::nullopt;
  Request request;
  request.operation = in.Choice(Operation::kScreen);
  request.placement = in.Choice(Placement::kSpan);
  const std::size_t paths = in.Count(layout::kMaxMonitors);
  for (std::size_t i = 0; i < paths && in.ok(); ++i) request.paths.push_back(in.Text(kMaxPath));
  if (ForEachMonitor(request.operation)) request.layout = in.Layout();
  if (!in.Whole() || request.paths.size() != PathCount(request)) return std::nullopt;
  return request;
}

std::optional<Reply> DecodeReply(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxMessage) return std::nullopt;
  Reader in(bytes);
  if (!in.Header(kReplyMagic)) return std::nullopt;
  Reply reply;
  reply.operation = in.Choice(Operation::kScreen);
  reply.answered = in.Flag();
  if (reply.operation == Operation::kMonitors) reply.layout = in.Layout();
  if (reply.operation == Operation::kLockScreen) reply.greeter_cannot_read = in.Flag();
  if (reply.operation == Operation::kScreen) reply.screen = in.Screen();
  if (!in.Whole()) return std::nullopt;
  return reply;
}

std::optional<std::uint16_t> RequestVersion(std::span<const std::uint8_t> bytes) {
  if (!Reader::Begins(bytes, kRequestMagic) || bytes.size() < sizeof kRequestMagic + 2) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(bytes[4] | bytes[5] << 8);
}

}  // namespace desktops
