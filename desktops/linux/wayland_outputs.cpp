// The outputs of the Wayland compositor at $WAYLAND_DISPLAY: the name from wl_output (version
// 4) or xdg-output (version 2), the place in the compositor's space from xdg-output, or where
// the compositor has none, from wl_output's geometry and current mode (the pixels divided by
// the scale, turned with the transform). Every wait is bounded: a compositor that stops
// answering is taken as gone.
#include "desktops/linux/wayland_outputs.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktops/linux/desktops.h"
#include "platform/posix/socket_wait.h"
#include "xdg-output-client.h"

namespace desktops {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kTimeout{1500};
// More outputs than any desktop has: the rest are not bound.
constexpr std::size_t kMaxOutputs = 64;

struct Output {
  wl_output* proxy = nullptr;
  std::uint32_t version = 0;
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
  std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL, scale = 1;
  zxdg_output_v1* logical = nullptr;
  std::string logical_name;
  int logical_x = 0, logical_y = 0, logical_width = 0, logical_height = 0;
};

struct State {
  wl_registry* registry = nullptr;
  zxdg_output_manager_v1* manager = nullptr;
  std::vector<std::unique_ptr<Output>> outputs;
};

void OnGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                std::int32_t, const char*, const char*, std::int32_t transform) {
  auto* o = static_cast<Output*>(data);
  o->x = x;
  o->y = y;
  o->transform = transform;
}
void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
            std::int32_t) {
  auto* o = static_cast<Output*>(data);
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  o->width = width;
  o->height = height;
}
void OnDone(void*, wl_output*) {}
void OnScale(void* data, wl_output*, std::int32_t factor) {
  static_cast<Output*>(data)->scale = factor;
}
void OnName(void* data, wl_output*, const char* name) {
  static_cast<Output*>(data)->name = name == nullptr ? "" : name;
}
void OnDescription(void*, wl_output*, const char*) {}
constexpr wl_output_listener kOutputListener = {OnGeometry, OnMode, OnDone,
                                                OnScale,    OnName, OnDescription};

void OnLogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
  auto* o = static_cast<Output*>(data);
  o->logical_x = x;
  o->logical_y = y;
}
void OnLogicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
  auto* o = static_cast<Output*>(data);
  o->logical_width = width;
  o->logical_height = height;
}
void OnLogicalDone(void*, zxdg_output_v1*) {}
void OnLogicalName(void* data, zxdg_output_v1*, const char* name) {
  static_cast<Output*>(data)->logical_name = name == nullptr ? "" : name;
}
void OnLogicalDescription(void*, zxdg_output_v1*, const char*) {}
constexpr zxdg_output_v1_listener kLogicalListener = {
    OnLogicalPosition, OnLogicalSize, OnLogicalDone, OnLogicalName, OnLogicalDescription};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t id, const char* interface,
              std::uint32_t version) {
  auto* state = static_cast<State*>(data);
  if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 &&
      state->manager == nullptr) {
    state->manager = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
        registry, id, &zxdg_output_manager_v1_interface, version < 3 ? version : 3));
    return;
  }
  if (std::strcmp(interface, wl_output_interface.name) != 0 ||
      state->outputs.size() >= kMaxOutputs) {
    return;
  }
  auto output = std::make_unique<Output>();
  output->version = version < 4 ? version : 4;
  output->proxy = static_cast<wl_output*>(
      wl_registry_bind(registry, id, &wl_output_interface, output->version));
  if (output->proxy == nullptr) return;
  wl_output_add_listener(output->proxy, &kOutputListener, output.get());
  state->outputs.push_back(std::move(output));
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnSynced(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }
constexpr wl_callback_listener kSyncListener = {OnSynced};

// wl_display_roundtrip with a deadline: every event sent before the compositor's answer to a
// sync request is handled.
bool Roundtrip(wl_display* display, Clock::time_point deadline) {
  bool done = false;
  wl_callback* callback = wl_display_sync(display);
  if (callback == nullptr) return false;
  wl_callback_add_listener(callback, &kSyncListener, &done);
  bool ok = true;
  const int fd = wl_display_get_fd(display);
  while (ok && !done) {
    if (wl_display_prepare_read(display) != 0) {
      ok = wl_display_dispatch_pending(display) >= 0;
      continue;
    }
    while (ok && wl_display_flush(display) < 0) {
      ok = errno == EAGAIN && platform::posix::WaitFor(fd, POLLOUT, deadline);
    }
    if (!ok || !platform::posix::WaitFor(fd, POLLIN, deadline)) {
      wl_display_cancel_read(display);
      ok = false;
      break;
    }
    ok = wl_display_read_events(display) >= 0 && wl_display_dispatch_pending(display) >= 0;
  }
  wl_callback_destroy(callback);
  return ok && done;
}

}  // namespace

std::optional<std::vector<Monitor>> WaylandOutputs() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return std::nullopt;
  State state;
  std::optional<std::vector<Monitor>> monitors;
  const auto deadline = Clock::now() + kTimeout;
  state.registry = wl_display_get_registry(display);
  if (state.registry != nullptr) {
    wl_registry_add_listener(state.registry, &kRegistryListener, &state);
    // The first answer brings the globals, the second the outputs' own events.
    bool answered = Roundtrip(display, deadline);
    if (answered && state.manager != nullptr) {
      for (const auto& o : state.outputs) {
        o->logical = zxdg_output_manager_v1_get_xdg_output(state.manager, o->proxy);
        if (o->logical != nullptr)
          zxdg_output_v1_add_listener(o->logical, &kLogicalListener, o.get());
      }
    }
    if (answered && Roundtrip(display, deadline)) {
      monitors.emplace();
      for (const auto& o : state.outputs) {
        Monitor m;
        m.name = o->name.empty() ? o->logical_name : o->name;
        if (o->logical_width > 0 && o->logical_height > 0) {
          m.rect = {o->logical_x, o->logical_y, o->logical_width, o->logical_height};
        } else {
          const bool turned = (o->transform & 1) != 0;  // 90 and 270 degrees, flipped or not
          const int scale = o->scale > 0 ? o->scale : 1;
          m.rect = {o->x, o->y, (turned ? o->height : o->width) / scale,
                    (turned ? o->width : o->height) / scale};
        }
        monitors->push_back(std::move(m));
      }
    }
  }
  for (const auto& o : state.outputs) {
    if (o->logical != nullptr) zxdg_output_v1_destroy(o->logical);
    if (o->version >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
      wl_output_release(o->proxy);
    } else {
      wl_output_destroy(o->proxy);
    }
  }
  if (state.manager != nullptr) zxdg_output_manager_v1_destroy(state.manager);
  if (state.registry != nullptr) wl_registry_destroy(state.registry);
  wl_display_disconnect(display);
  return monitors;
}

}  // namespace desktops
