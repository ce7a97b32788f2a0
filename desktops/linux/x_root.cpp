// A bare X server: nothing stored (the root window forgets at the server's end), the picture
// painted as the root window's background, set the way feh and hsetroot set it, so that
// desktops and compositors that follow _XROOTPMAP_ID show it too.
//
// The picture goes into a root-sized pixmap owned by a connection of its own, which is then
// closed in RetainPermanent mode: the pixmap outlives this process and holds nothing else.
// The next setter frees it by killing that connection's resources, found through
// _XROOTPMAP_ID and ESETROOT_PMAP_ID naming the same pixmap.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktops/linux/backends.h"
#include "desktops/linux/bitmap_part.h"
#include "desktops/linux/desktops.h"
#include "desktops/linux/placed_part.h"
#include "desktops/linux/randr.h"
#include "desktops/linux/scaled_part.h"
#include "desktops/linux/x_open.h"
#include "layout/layout.h"
#include "platform/posix/unique_fd.h"

// X11 defines macros such as None, Status and Bool: after every other header.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include "desktops/linux/imlib_picture.h"  // Imlib2.h

#if defined(__SANITIZE_ADDRESS__)
// Imlib2 forgets, without freeing, the GC it cached for a display when told that the display
// is gone: a few bytes per apply that are not this program's to free. The fast unwinder stops
// in libX11, so the suppression names XCreateGC; the GCs made here are all freed.
extern "C" const char* __lsan_default_suppressions() { return "leak:XCreateGC\n"; }
#endif

namespace desktops {

namespace {

using platform::posix::UniqueFd;

int x_errors = 0;

int CountXError(::Display*, XErrorEvent*) {
  ++x_errors;
  return 0;
}

// Counts X errors instead of letting Xlib end the process: a pixmap id left behind by another
// setter may be stale, and a server may refuse a pixmap of the root's size.
class XErrorTrap {
 public:
  XErrorTrap() : previous_(XSetErrorHandler(CountXError)) { x_errors = 0; }
  ~XErrorTrap() { XSetErrorHandler(previous_); }
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;
  // Whether a request sent on display so far failed; starts counting anew.
  bool Failed(::Display* display) {
    XSync(display, False);
    bool failed = x_errors != 0;
    x_errors = 0;
    return failed;
  }

 private:
  XErrorHandler previous_;
};

class Connection {
 public:
  Connection() : display_(OpenDisplayWithin()) {}
  ~Connection() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ::Display* get() const { return display_; }

 private:
  ::Display* display_;
};

// Imlib2's state for one apply: a context of its own, the loaded picture, and the X resources
// it cached for the display, all given up at the end.
class ImlibScope {
 public:
  ImlibScope() : context_(imlib_context_new()) { imlib_context_push(context_); }
  ~ImlibScope() {
    if (image_ != nullptr) {
      imlib_context_set_image(image_);
      imlib_free_image_and_decache();
    }
    if (display_set_) imlib_context_disconnect_display();
    imlib_context_pop();
    imlib_context_free(context_);
  }
  ImlibScope(const ImlibScope&) = delete;
  ImlibScope& operator=(const ImlibScope&) = delete;

  bool Load(const std::string& path) {
    image_ = LoadImlibPicture(path);
    return image_ != nullptr;
  }
  void SetDisplay(::Display* display, int screen) {
    imlib_context_set_display(display);
    imlib_context_set_visual(DefaultVisual(display, screen));
    imlib_context_set_colormap(DefaultColormap(display, screen));
    imlib_context_set_blend(0);
    imlib_context_set_anti_alias(0);
    imlib_context_set_dither(1);
    display_set_ = true;
  }

 private:
  Imlib_Context context_;
  Imlib_Image image_ = nullptr;
  bool display_set_ = false;
};

// A part of the root (a monitor, or the whole root), or of a picture.
using Area = layout::Rect;

// The picture being shown, drawn a part at a time.
class Source {
 public:
  virtual ~Source() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Draws the picture that lands as placed on target (in target's coordinates), its part that
  // shows there (part, PartInside): pixel for pixel where placed is the picture's size, else
  // scaled. false when the picture could not be read.
  virtual bool Draw(Drawable target, const layout::Placed& placed, const PlacedPart& part) = 0;
};

// The picture loaded whole by Imlib2, in the current context.
class ImlibSource : public Source {
 public:
  int width() const override { return imlib_image_get_width(); }
  int height() const override { return imlib_image_get_height(); }
  // Scaled with Imlib2's anti-aliased scaling from the part of the picture that shows, its
  // edges rounded to whole pixels of the picture.
  bool Draw(Drawable target, const layout::Placed&, const PlacedPart& part) override {
    const Area& from = part.from;
    const Area& to = part.to;
    imlib_context_set_drawable(target);
    imlib_context_set_anti_alias(from.width != to.width || from.height != to.height ? 1 : 0);
    imlib_render_image_part_on_drawable_at_size(from.x, from.y, from.width, from.height, to.x, to.y,
                                                to.width, to.height);
    imlib_context_set_anti_alias(0);
    return true;
  }
};

// Whether a pixel of the screen's visual is 0xRRGGBB, as a BitmapPart reads them: then the
// picture drawn is its own pixels, with nothing to dither or map.
bool HoldsRgbPixels(::Display* display, int screen) {
  const Visual* v = DefaultVisual(display, screen);
  return DefaultDepth(display, screen) == 24 && v->c_class == TrueColor &&
         v->red_mask == 0xff0000 && v->green_mask == 0xff00 && v->blue_mask == 0xff;
}

// The picture read from its BMP file a part at a time, only where it shows: at its own size
// as it is, scaled by ScaledPart (Imlib2's anti-aliased filter, as ImlibSource scales, on as
// many threads as a large screen takes).
class FileSource : public Source {
 public:
  FileSource(const BitmapPart& part, ::Display* display, int screen)
      : part_(part), display_(display), visual_(DefaultVisual(display, screen)) {}
  ~FileSource() override {
    if (gc_ != nullptr) XFreeGC(display_, gc_);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  int width() const override { return part_.width; }
  int height() const override { return part_.height; }
  bool Draw(Drawable target, const layout::Placed& p, const PlacedPart& part) override {
    const Area& visible = part.to;
    if (gc_ == nullptr) gc_ = XCreateGC(display_, target, 0, nullptr);
    const int w = visible.width;
    const auto put = [&](int y, int h, const std::uint8_t* pixels, std::size_t stride) {
      return Put(target, visible.x, visible.y + y, w, h, pixels, stride);
    };
    if (p.width != part_.width || p.height != part_.height) {
      const ScaledPart scaled(part_, part);
      return ScaleInBands(scaled, ScalingThreads(w, visible.height), put);
    }
    const int x = static_cast<int>(visible.x - p.x), y0 = static_cast<int>(visible.y - p.y);
    // A band of rows at a time: the server takes one while the next is read.
    const int band = std::max(1, kBandBytes / (4 * std::max(w, 1)));
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(4 * w) *
                                     static_cast<std::size_t>(std::min<int>(band, visible.height)));
    for (int y = 0; y < visible.height; y += band) {
      const int h = std::min(band, visible.height - y);
      if (!part_.Read(x, y0 + y, w, h, pixels.data(), 4 * static_cast<std::size_t>(w)) ||
          !put(y, h, pixels.data(), 4 * static_cast<std::size_t>(w))) {
        return false;
      }
    }
    return true;
  }

 private:
  // Sends w x h pixels (blue, green, red, 0; rows stride bytes apart) to target at x, y.
  bool Put(Drawable target, int x, int y, int w, int h, const std::uint8_t* pixels,
           std::size_t stride) {
    XImage image{};
    image.width = w;
    image.height = h;
    image.format = ZPixmap;
    image.data = reinterpret_cast<char*>(const_cast<std::uint8_t*>(pixels));
    image.byte_order = LSBFirst;  // as the pixels are laid out; Xlib turns them if need be
    image.bitmap_unit = 32;
    image.bitmap_bit_order = LSBFirst;
    image.bitmap_pad = 32;
    image.depth = 24;
    image.bytes_per_line = static_cast<int>(stride);
    image.bits_per_pixel = 32;
    image.red_mask = visual_->red_mask;
    image.green_mask = visual_->green_mask;
    image.blue_mask = visual_->blue_mask;
    if (XInitImage(&image) == 0) return false;
    XPutImage(display_, target, gc_, &image, 0, 0, x, y, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
    return true;
  }

  static constexpr int kBandBytes = 1 << 20;
  BitmapPart part_;
  ::Display* display_;
  const Visual* visual_;
  GC gc_ = nullptr;
};

std::optional<Pixmap> PixmapProperty(::Display* display, Window root, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<Pixmap> pixmap;
  if (XGetWindowProperty(display, root, property, 0, 1, False, XA_PIXMAP, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    // Format 32 comes as an array of long.
    if (type == XA_PIXMAP && format == 32 && count == 1) {
      pixmap = static_cast<Pixmap>(*reinterpret_cast<unsigned long*>(data));
    }
    XFree(data);
  }
  return pixmap;
}

// Whether id is one of the ids the server gives this connection's resources.
bool OwnId(::Display* display, XID id) {
  const xcb_setup_t* setup = xcb_get_setup(XGetXCBConnection(display));
  return (id & ~static_cast<XID>(setup->resource_id_mask)) == setup->resource_id_base;
}

// The previous setter's pixmap, when _XROOTPMAP_ID and ESETROOT_PMAP_ID both name it and it is
// still there. A setter that did not keep its pixmap leaves ids that the server may since
// have given to another client, this call's own connections among them: killing one of those
// would end this very process.
std::optional<Pixmap> PreviousPixmap(::Display* keeper, Window root, ::Display* render,
                                     XErrorTrap& trap) {
  Atom root_id = XInternAtom(keeper, "_XROOTPMAP_ID", True);
  Atom esetroot_id = XInternAtom(keeper, "ESETROOT_PMAP_ID", True);
  if (root_id == None || esetroot_id == None) return std::nullopt;
  auto old_root = PixmapProperty(keeper, root, root_id);
  auto old_esetroot = PixmapProperty(keeper, root, esetroot_id);
  if (!old_root || old_root != old_esetroot || *old_root == None) return std::nullopt;
  if (OwnId(keeper, *old_root) || OwnId(render, *old_root)) return std::nullopt;
  Window ignored_root;
  int x, y;
  unsigned w, h, border, depth;
  XGetGeometry(keeper, *old_root, &ignored_root, &x, &y, &w, &h, &border, &depth);
  if (trap.Failed(keeper)) return std::nullopt;
  return old_root;
}

// The picture tiled over target from its top left corner.
bool RenderTiled(::Display* display, Window root, Drawable target, GC gc, int width, int height,
                 int depth, Source& source) {
  // Only the part of the picture that can show on the root makes the tile.
  const int tw = std::min(source.width(), width);
  const int th = std::min(source.height(), height);
  // One tile as large as the root is the picture's corner, drawn as it is.
  const layout::Placed own{0, 0, source.width(), source.height()};
  const PlacedPart corner{{0, 0, tw, th}, {0, 0, tw, th}};
  if (tw == width && th == height) return source.Draw(target, own, corner);
  Pixmap tile = XCreatePixmap(display, root, static_cast<unsigned>(tw), static_cast<unsigned>(th),
                              static_cast<unsigned>(depth));
  if (!source.Draw(tile, own, corner)) {
    XFreePixmap(display, tile);
    return false;
  }
  XSetTile(display, gc, tile);
  XSetFillStyle(display, gc, FillTiled);
  XSetTSOrigin(display, gc, 0, 0);
  XFillRectangle(display, target, gc, 0, 0, static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
  XFreePixmap(display, tile);
  return true;
}

// The monitors the root spans (RandR 1.5), each cut to the root; the whole root where the
// server has no RandR 1.5 or names no monitor.
std::vector<layout::Monitor> MonitorsOf(::Display* display, int width, int height) {
  std::vector<layout::Monitor> monitors =
      RandrMonitorsOnRoot(display, width, height, /*output_names=*/false);
  if (monitors.empty()) monitors.push_back({"", {0, 0, width, height}});
  return monitors;
}

// The picture on an area of target where layout::Place lands it, only its part inside the area
// drawn.
bool RenderPlaced(Drawable target, const Area& area, Placement placement, Source& source) {
  const int w = source.width(), h = source.height();
  if (w <= 0 || h <= 0) return false;
  const layout::Placed p =
      layout::Place(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), placement, area);
  const std::optional<PlacedPart> part = PartInside(w, h, p, area);
  return !part || source.Draw(target, p, *part);
}

// Draws the picture into target (the root's size) as Windows lays out a wallpaper, on black:
// tiled over the whole root from its top left corner; centred, stretched, fitted or filling on
// each monitor; or filling the box around all monitors, spanned.
// false when the picture could not be read.
bool Render(::Display* display, Window root, Drawable target, int width, int height, int depth,
            int screen, Placement placement, const std::vector<layout::Monitor>& monitors,
            Source& source) {
  GC gc = XCreateGC(display, target, 0, nullptr);
  // Tiles cover the whole root, and so does a picture centred on one monitor that spans the
  // root, where the picture is at least as large: no black shows.
  const bool covered =
      placement == Placement::kTile ||
      (placement == Placement::kCentre && monitors.size() == 1 && monitors[0].rect.width == width &&
       monitors[0].rect.height == height && source.width() >= width && source.height() >= height);
  if (!covered) {
    XSetForeground(display, gc, BlackPixel(display, screen));
    XFillRectangle(display, target, gc, 0, 0, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
  }
  bool drawn = true;
  switch (placement) {
    case Placement::kTile:
      drawn = RenderTiled(display, root, target, gc, width, height, depth, source);
      break;
    case Placement::kCentre:
    case Placement::kStretch:
    case Placement::kFit:
    case Placement::kFill:
      for (const layout::Monitor& monitor : monitors) {
        drawn = drawn && RenderPlaced(target, monitor.rect, placement, source);
      }
      break;
    case Placement::kSpan:
      drawn = RenderPlaced(target, layout::BoundingBox(monitors), placement, source);
      break;
  }
  XFreeGC(display, gc);
  return drawn;
}

// A picture file that can be read, before any connection is made for it.
bool IsReadablePicture(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size != 0 &&
         access(path.c_str(), R_OK) == 0;
}

struct RootGeometry {
  Window root;
  int screen, width, height, depth;
};

std::optional<RootGeometry> GeometryOf(::Display* display) {
  RootGeometry g;
  g.screen = DefaultScreen(display);
  g.root = RootWindow(display, g.screen);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, g.root, &attributes) == 0) return std::nullopt;
  g.width = attributes.width;
  g.height = attributes.height;
  g.depth = attributes.depth;
  return g;
}

// Makes pixmap the root's background and names it in both root properties, for the next
// setter and for the programs that draw the desktop themselves.
void Publish(::Display* keeper, Window root, Pixmap pixmap) {
  Atom root_id = XInternAtom(keeper, "_XROOTPMAP_ID", False);
  Atom esetroot_id = XInternAtom(keeper, "ESETROOT_PMAP_ID", False);
  XChangeProperty(keeper, root, root_id, XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pixmap), 1);
  XChangeProperty(keeper, root, esetroot_id, XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pixmap), 1);
  XSetWindowBackgroundPixmap(keeper, root, pixmap);
  XClearWindow(keeper, root);
  XFlush(keeper);
}

// Shows the picture file at path on the root window of $DISPLAY. false when there is no
// picture, no display, or the server refused.
bool ShowOnXRoot(const std::string& path, Placement placement) {
  if (!IsReadablePicture(path)) return false;
  UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!file.ok() || fstat(file.get(), &st) != 0) return false;
  BitmapPart part;
  const BitmapHeaders headers =
      ReadBitmapHeaders(file.get(), static_cast<std::uint64_t>(st.st_size), &part);
  if (headers == BitmapHeaders::kMalformed) return false;

  XErrorTrap trap;
  Connection render;
  if (render.get() == nullptr) return false;
  ::Display* d = render.get();
  const std::optional<RootGeometry> g = GeometryOf(d);
  if (!g) return false;

  // Tiles need no monitors.
  std::vector<layout::Monitor> monitors;
  if (placement != Placement::kTile) monitors = MonitorsOf(d, g->width, g->height);

  // A bitmap of 24 bits or a colour table is read from the file only where it shows, scaled
  // there where it must be; Imlib2 loads whatever else, whole.
  std::optional<ImlibScope> imlib;
  std::unique_ptr<Source> source;
  if (headers == BitmapHeaders::kRead && HoldsRgbPixels(d, g->screen)) {
    source = std::make_unique<FileSource>(part, d, g->screen);
  } else {
    imlib.emplace();
    if (!imlib->Load(path)) return false;
    imlib->SetDisplay(d, g->screen);
    source = std::make_unique<ImlibSource>();
  }

  // The connection that keeps the pixmap owns nothing else.
  Connection keeper;
  ::Display* k = keeper.get();
  if (k == nullptr) return false;
  const Window keeper_root = RootWindow(k, DefaultScreen(k));
  Pixmap pixmap = XCreatePixmap(k, keeper_root, static_cast<unsigned>(g->width),
                                static_cast<unsigned>(g->height), static_cast<unsigned>(g->depth));
  if (trap.Failed(k)) return false;

  const bool drawn = Render(d, g->root, pixmap, g->width, g->height, g->depth, g->screen, placement,
                            monitors, *source);
  if (trap.Failed(d) || !drawn) {
    XFreePixmap(k, pixmap);
    return false;
  }

  // Free the previous setter's pixmap with every other resource its kept connection holds.
  if (auto previous = PreviousPixmap(k, keeper_root, d, trap)) {
    XKillClient(k, *previous);
    trap.Failed(k);  // gone in the meantime: nothing to free
  }
  Publish(k, keeper_root, pixmap);
  XSetCloseDownMode(k, RetainPermanent);
  return !trap.Failed(k);
}

class XRoot : public Way {
 public:
  bool Record(const std::string&, Placement) override { return false; }
  bool Show(const std::string& path, Placement placement) override {
    return ShowOnXRoot(path, placement);
  }
  // One root pixmap for all monitors: a spanned picture fills their bounding box.
  std::optional<MonitorLayout> Monitors() override { return ComposedLayout(SpanExtent::kMonitors); }
  std::optional<Rect> Screen() override { return RootScreen(); }
};

}  // namespace

namespace {

std::unique_ptr<Way> NewXRoot() { return std::make_unique<XRoot>(); }

// Last wherever there is an X display: its root window, which a desktop drawn over it hides.
constexpr Backend kXRoot{.name = "x-root",
                         .rank = 80,
                         .current_desktops = {},
                         .session_words = {},
                         .fallback = Backend::Fallback::kWhereSet,
                         .variable = "DISPLAY",
                         .make = NewXRoot};
const BackendRegistration kXRootRegistration(kXRoot);

}  // namespace

}  // namespace desktops
