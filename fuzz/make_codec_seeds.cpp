// Writes the seed files of desktop_codec_fuzz into a folder: a request of each operation and
// the replies to them, as this build encodes them.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "desktops/host/codec.h"

namespace {

using desktops::Operation;
using layout::MonitorLayout;
using layout::Placement;

bool Write(const std::filesystem::path& file,
           const std::optional<std::vector<std::uint8_t>>& bytes) {
  if (!bytes) return false;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes->data()),
            static_cast<std::streamsize>(bytes->size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  MonitorLayout each;
  each.mode = MonitorLayout::Mode::kEach;
  each.monitors = {{"HDMI-1", {0, 0, 1920, 1080}}, {"DP-2", {1920, -200, 1280, 1024}}};
  MonitorLayout composed = each;
  composed.mode = MonitorLayout::Mode::kComposed;
  composed.width = 3200;
  composed.height = 1280;
  const std::vector<std::string> one = {"/home/u/Solvane/Wallpaper.bmp"};
  const std::vector<std::string> two = {"/home/u/Solvane/Wallpaper.bmp",
                                        "/home/u/Solvane/Wallpaper 2.bmp"};
  const struct {
    const char* name;
    desktops::Request request;
  } requests[] = {
      {"record", {Operation::kRecord, one, Placement::kFill, {}}},
      {"show", {Operation::kShow, one, Placement::kTile, {}}},
      {"monitors", {Operation::kMonitors, {}, Placement::kCentre, {}}},
      {"screen", {Operation::kScreen, {}, Placement::kCentre, {}}},
      {"record-each", {Operation::kRecordEach, two, Placement::kFit, each}},
      {"show-each", {Operation::kShowEach, two, Placement::kSpan, each}},
      {"lock-screen", {Operation::kLockScreen, one, Placement::kCentre, {}}},
  };
  const struct {
    const char* name;
    desktops::Reply reply;
  } replies[] = {
      {"answered", {Operation::kShow, true, {}}},
      {"unanswered", {Operation::kRecordEach, false, {}}},
      {"monitors-none", {Operation::kMonitors, false, {}}},
      {"monitors-each", {Operation::kMonitors, true, each}},
      {"monitors-composed", {Operation::kMonitors, true, composed}},
      {"lock-screen-set", {Operation::kLockScreen, true, {}}},
      {"lock-screen-unreadable", {Operation::kLockScreen, false, {}, true}},
      {"screen", {Operation::kScreen, true, {}, false, {0, 0, 3200, 1280}}},
      {"screen-none", {Operation::kScreen, false, {}, false, {}}},
  };
  for (const auto& r : requests) {
    if (!Write(folder / (std::string("request-") + r.name), desktops::EncodeRequest(r.request))) {
      return 1;
    }
  }
  for (const auto& r : replies) {
    if (!Write(folder / (std::string("reply-") + r.name), desktops::EncodeReply(r.reply))) {
      return 1;
    }
  }
  return 0;
}
