// COSMIC (Pop!_OS's desktop): cosmic-bg draws the background from files, each a RON value, in
// ~/.config/cosmic/com.system76.CosmicBackground/v1/, and follows them as they change: "all" is
// the entry of every output, "same-on-all" whether that one serves all, "backgrounds" names the
// outputs that have an entry of their own, "output.<NAME>". An entry has its output, its
// source (Path("...")), filter_by_theme, rotation_frequency, filter_method, scaling_mode
// (Zoom, Stretch or Fit((r, g, b))) and sampling_method; cosmic-bg refuses fields it does not
// know. Its scaling has no centre and no tile: those pictures are laid out here at each
// output's size (the compositor's outputs) and set as Zoom, which shows them as they are.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktops/linux/backends.h"
#include "desktops/linux/cosmic_ron.h"
#include "desktops/linux/desktop_files.h"
#include "desktops/linux/desktops.h"
#include "desktops/linux/laid_out_picture.h"
#include "desktops/linux/wayland_outputs.h"

namespace desktops {

namespace {

constexpr char kAll[] = "all";

std::string ConfigFolder() {
  const std::string home = ConfigHome();
  if (home.empty()) return "";
  return home + "/cosmic/com.system76.CosmicBackground/v1/";
}

// The scaling_mode of a placement for a picture shown as it is (a laid-out one), or scaled.
// COSMIC has no span: it fills each output. Fit's colour is black, as on the bare X root.
const char* ScalingMode(Placement placement) {
  switch (placement) {
    case Placement::kStretch:
      return "Stretch";
    case Placement::kFit:
      return "Fit((0.0, 0.0, 0.0))";
    case Placement::kCentre:
    case Placement::kTile:
    case Placement::kFill:
    case Placement::kSpan:
      return "Zoom";
  }
  return "Zoom";
}

bool LaidOutHere(Placement placement) {
  return placement == Placement::kCentre || placement == Placement::kTile;
}

// The picture one entry shows, and how.
struct Picture {
  std::string file;
  const char* scaling;
};

// The picture for an output of size (0 x 0: unknown): centre and tile laid out at that size
// into a copy beside the bitmap, shown as Zoom; where the size is unknown, a centred picture
// fitted on black, a tiled one filling the output. nullopt when the copy cannot be written.
std::optional<Picture> PictureFor(const std::string& file, Placement placement,
                                  const Monitor& output, std::string_view tag) {
  if (!LaidOutHere(placement)) return Picture{file, ScalingMode(placement)};
  if (output.rect.width < 1 || output.rect.height < 1) {
    return Picture{file, ScalingMode(placement == Placement::kCentre ? Placement::kFit
                                                                    : Placement::kFill)};
  }
  const std::string copy = LaidOutPath(file, tag);
  if (!WriteLaidOutPicture(file, placement, output.rect.width, output.rect.height, {}, copy)) {
    return std::nullopt;
  }
  return Picture{copy, "Zoom"};
}

// An entry of output showing picture: the file's entry with its output, source and scaling
// set and its other fields as they were, or a new one with cosmic-bg's own defaults.
std::optional<std::string> EntryText(const std::string& path, const std::string& output,
                                     const Picture& picture) {
  const std::optional<std::string> name = ron::String(output);
  const std::optional<std::string> source = ron::String(picture.file);
  if (!name || !source) return std::nullopt;
  const std::string source_value = "Path(" + *source + ")";
  if (const std::optional<std::string> old = ReadSmallFile(path)) {
    std::optional<std::string> text = ron::SetField(*old, "output", *name);
    if (text) text = ron::SetField(*text, "source", source_value);
    if (text) text = ron::SetField(*text, "scaling_mode", picture.scaling);
    if (text) return text;
  }
  // No entry, or one cosmic-bg cannot read either: a new one.
  return "(\n    output: " + *name + ",\n    source: " + source_value +
         ",\n    filter_by_theme: false,\n    rotation_frequency: 300,\n"
         "    filter_method: Lanczos,\n    scaling_mode: " +
         picture.scaling + ",\n    sampling_method: Alphanumeric,\n)\n";
}

bool WriteEntry(const std::string& key, const std::string& output, const Picture& picture) {
  const std::string path = ConfigFolder() + key;
  const std::optional<std::string> text = EntryText(path, output, picture);
  return text && ReplaceSmallFile(path, *text);
}

bool WriteSameOnAll(bool same) {
  return ReplaceSmallFile(ConfigFolder() + "same-on-all", same ? "true\n" : "false\n");
}

// The outputs that the backgrounds file names.
std::vector<std::string> NamedOutputs() {
  if (const std::optional<std::string> text = ReadSmallFile(ConfigFolder() + "backgrounds")) {
    if (std::optional<std::vector<std::string>> names = ron::Strings(*text)) return *names;
  }
  return {};
}

// The backgrounds file naming the outputs it named and outputs.
bool WriteBackgrounds(const std::vector<std::string>& outputs) {
  std::vector<std::string> names = NamedOutputs();
  for (const std::string& output : outputs) {
    if (std::find(names.begin(), names.end(), output) == names.end()) names.push_back(output);
  }
  std::string text = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::optional<std::string> name = ron::String(names[i]);
    if (!name) return false;
    text += (i == 0 ? "\n    " : ",\n    ") + *name;
  }
  text += names.empty() ? "]\n" : ",\n]\n";
  return ReplaceSmallFile(ConfigFolder() + "backgrounds", text);
}

// An output name that cosmic-bg's key output.<NAME> can hold: a file name.
bool UsableName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         ron::String(name).has_value();
}

// One entry for each output: output.<NAME> files first, then the list naming them, then
// same-on-all false, so that cosmic-bg finds each entry when it reads the list.
bool WriteEach(const std::vector<Monitor>& outputs, std::span<const std::string> files,
               Placement placement) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::string& name = outputs[i].name;
    if (!UsableName(name)) return false;
    const std::optional<Picture> picture = PictureFor(files[i], placement, outputs[i], name);
    if (!picture || !WriteEntry("output." + name, name, *picture)) return false;
    names.push_back(name);
  }
  return WriteBackgrounds(names) && WriteSameOnAll(false);
}

// One picture for every output: "all", then same-on-all. A picture laid out here needs one
// copy for each size of output; outputs of several sizes get an entry each.
bool WriteOne(const std::string& file, Placement placement) {
  std::vector<Monitor> outputs;
  if (LaidOutHere(placement)) outputs = WaylandOutputs().value_or(std::vector<Monitor>());
  const bool one_size = std::all_of(outputs.begin(), outputs.end(), [&](const Monitor& m) {
    return m.rect.width == outputs.front().rect.width && m.rect.height == outputs.front().rect.height;
  });
  if (!one_size && std::all_of(outputs.begin(), outputs.end(),
                               [](const Monitor& m) { return UsableName(m.name); })) {
    const std::vector<std::string> files(outputs.size(), file);
    const std::optional<Picture> all = PictureFor(file, placement, outputs.front(), kAll);
    return all && WriteEntry(kAll, kAll, *all) && WriteEach(outputs, files, placement);
  }
  const Monitor size = outputs.empty() ? Monitor() : outputs.front();
  const std::optional<Picture> picture = PictureFor(file, placement, size, kAll);
  return picture && WriteEntry(kAll, kAll, *picture) && WriteSameOnAll(true);
}

// The picture's path, where there is a folder for COSMIC's files.
std::optional<std::string> CosmicPath(const std::string& path) {
  if (ConfigFolder().empty()) return std::nullopt;
  return DesktopPath(path);
}

class Cosmic : public Way {
 public:
  bool Record(const std::string& path, Placement placement) override {
    const std::optional<std::string> file = CosmicPath(path);
    return file && WriteOne(*file, placement);
  }
  // cosmic-bg follows its files: what is recorded shows.
  bool Show(const std::string& path, Placement placement) override {
    return Record(path, placement);
  }

  // The compositor's outputs, or where it does not answer the outputs the backgrounds file
  // names (their places unknown).
  std::optional<MonitorLayout> Monitors() override {
    if (std::optional<std::vector<Monitor>> outputs = WaylandOutputs()) {
      return EachOutputLayout(std::move(*outputs), UsableName);
    }
    std::vector<Monitor> named;
    for (const std::string& name : NamedOutputs()) named.push_back({name, {}});
    return EachOutputLayout(std::move(named), UsableName);
  }

  // The box around the compositor's outputs; the names alone tell no size.
  std::optional<Rect> Screen() override {
    const std::optional<std::vector<Monitor>> outputs = WaylandOutputs();
    return outputs ? ScreenAround(*outputs) : std::nullopt;
  }

  bool RecordEach(const MonitorLayout& layout, std::span<const std::string> paths,
                  Placement placement) override {
    if (layout.mode != MonitorLayout::Mode::kEach || paths.size() != layout.monitors.size() ||
        paths.empty()) {
      return false;
    }
    std::vector<std::string> files;
    for (const std::string& path : paths) {
      std::optional<std::string> file = CosmicPath(path);
      if (!file) return false;
      files.push_back(std::move(*file));
    }
    return WriteEach(layout.monitors, files, placement);
  }
  bool ShowEach(const MonitorLayout& layout, std::span<const std::string> paths,
                Placement placement) override {
    return RecordEach(layout, paths, placement);
  }
};

std::unique_ptr<Way> NewCosmic() { return std::make_unique<Cosmic>(); }

constexpr std::string_view kCosmicDesktops[] = {"cosmic"};
constexpr std::string_view kCosmicSessions[] = {"cosmic"};
constexpr Backend kCosmic{.name = "cosmic",
                          .rank = 45,
                          .current_desktops = kCosmicDesktops,
                          .session_words = kCosmicSessions,
                          .make = NewCosmic};
const BackendRegistration kCosmicRegistration(kCosmic);

}  // namespace

}  // namespace desktops
