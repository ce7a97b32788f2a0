// What the program and the desktop module say to each other: a request, made by the program and
// carried by the desktop step's child into the module, and the module's reply, carried back
// through the child's pipe. Only these bytes cross the module's boundary, so a module of another
// build is refused by the version in them, never misread.
//
// Every integer is little-endian; a count or length is a u32, a coordinate or size an i32, an
// enumeration or flag a u8; a text is its u32 length, then its bytes (no NUL among them).
//   request: "SVDQ" u16 version, u8 operation, u8 placement, u32 path count, each path; for
//            kRecordEach and kShowEach then the layout
//   reply:   "SVDR" u16 version, u8 operation (the request's), u8 answered; for kMonitors then
//            the layout; for kLockScreen then u8 greeter_cannot_read; for kScreen then the
//            screen: i32 x, y, width, height
//   layout:  u8 mode, i32 width, i32 height, u32 monitor count, each monitor: i32 x, y, width,
//            height, its name
// Nothing may follow. A message holds one encoding only: decoding and encoding again gives the
// same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "layout/layout.h"

namespace desktops {

// Raised whenever what either side writes changes. 2: the module finds the session's desktops
// itself, from the table of its backends. 3: the lock screen (kLockScreen). 4: the screen
// (kScreen).
inline constexpr std::uint16_t kProtocolVersion = 4;

// Bounds of a message, checked on both sides.
inline constexpr std::size_t kMaxMessage = std::size_t{1} << 20;
inline constexpr std::size_t kMaxPath = 4096;  // bytes, as PATH_MAX
inline constexpr std::size_t kMaxName = 256;   // bytes of a monitor's name

// What the module is asked to do (desktops::Desktop): Record, Show, Monitors, RecordEach,
// ShowEach, RecordLockScreen, Screen.
enum class Operation : std::uint8_t {
  kRecord,
  kShow,
  kMonitors,
  kRecordEach,
  kShowEach,
  kLockScreen,
  kScreen,
};

struct Request {
  Operation operation = Operation::kRecord;
  // kRecord, kShow, kLockScreen: one path; kMonitors, kScreen: none; kRecordEach, kShowEach:
  // paths[i] for layout.monitors[i].
  std::vector<std::string> paths;
  layout::Placement placement = layout::Placement::kCentre;
  // kRecordEach, kShowEach only.
  layout::MonitorLayout layout;
};

struct Reply {
  Operation operation = Operation::kRecord;  // the request's
  bool answered = false;                     // whether a desktop did it (kMonitors: told its own)
  layout::MonitorLayout layout;              // kMonitors only
  // kLockScreen only: the login screen's picture was left as it was, its greeter could not
  // read the picture (LockScreenResult::kGreeterCannotRead).
  bool greeter_cannot_read = false;
  layout::Rect screen = {};  // kScreen only
};

// The bytes of a message; nullopt when it is beyond the bounds above or does not hold together
// (a path count that does not fit the operation), so that nothing is sent that the other side
// would refuse.
std::optional<std::vector<std::uint8_t>> EncodeRequest(const Request& request);
std::optional<std::vector<std::uint8_t>> EncodeReply(const Reply& reply);

// The message in bytes; nullopt for anything else: another magic or version, a value out of
// its range, a count or length past a bound or past the end, bytes left over.
std::optional<Request> DecodeRequest(std::span<const std::uint8_t> bytes);
std::optional<Reply> DecodeReply(std::span<const std::uint8_t> bytes);

// The version a request says it is of, whatever follows; nullopt when it does not begin as a
// request does. Tells a program of another protocol version from a request that is broken.
std::optional<std::uint16_t> RequestVersion(std::span<const std::uint8_t> bytes);

}  // namespace desktops
