#!/usr/bin/env bash
# Times a picture filling the bare X root against the tools that set it. A benchmark, not a
# test: nothing here fails on a slow result; it prints the figures and whether each target is
# met.
#
# On a private Xvfb (1920x1080, -noreset and one idle client kept connected, as a session's
# server is), the 5640x3172 progressive Elephants of Debian's mate-backgrounds, paired and
# alternating in one run: solvane with Style=fill and Apply=1 against feh --bg-fill,
# xwallpaper --zoom, hsetroot -fill and nitrogen --set-zoom-fill; solvane centred (Apply=1),
# whose peak memory is the reference; and decoding alone + writing alone (bench/decode_alone.cpp,
# bench/write_alone.cpp), what any run must do before it shows anything. Targets: the filled run
# at most 1.00 x feh, hsetroot and nitrogen and at most 1.05 x xwallpaper (median of the paired
# ratios); its peak RSS at most the centred run's + 8 MiB. xwallpaper decodes the JPEG at a
# reduced DCT scale for the screen and writes nothing, while a run decodes the whole picture
# and writes its bitmap: the limit's ratio to xwallpaper is the floor that leaves.
# Then, untimed, the pixels a fill leaves on the root, shrunk, grown and cut, against feh's
# scaling of the same bitmap (below): every channel within 2 levels.
#
# The picture is fetched once into ${XDG_CACHE_HOME:-~/.cache}/solvane-bench.
# ROUNDS (default 15) and WARMUPS (default 2) set the runs; SIZE (default 1920x1080) the screen;
# BASELINE, a build folder of another version (its solvane and libsolvane-desktops.so), adds
# that version's filled run, and its pixels on the root are compared too.
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
rounds=${ROUNDS:-15}
size=${SIZE:-1920x1080}

install_missing libjpeg-turbo-progs python3-minimal xvfb x11-utils imagemagick feh xwallpaper \
  hsetroot nitrogen

bash scripts/build >/dev/null
decode_alone=$root/build/bench/decode_alone
write_alone=$root/build/bench/write_alone

mkdir -p "$cache"
elephants=$cache/Elephants_5640x3172.jpg
mate_background "$elephants"

bench_work
start_xvfb "$size"
start_idle_client

# A folder with its own copy of solvane, its settings and an images folder holding only the
# picture.
prepare() {  # name, other settings lines[, build folder]
  mkdir -p "$work/$1/images"
  cp "$elephants" "$work/$1/images/"
  solvane_folder "$work/$1" "$work/$1/images" 1 "$2" "${3:-build}"
}
fill=$(prepare fill 'Style=fill\n')
centre=$(prepare centre '')
baseline_command=
if [ -n "${BASELINE:-}" ]; then
  baseline=$(prepare baseline 'Style=fill\n' "$BASELINE")
  baseline_command="\"baseline fill\": $(solvane_command "$baseline" "$display"),"
fi
mkdir -p "$work/peers"
djpeg -bmp -outfile "$work/djpeg.bmp" "$elephants"
bitmap_size=$(stat -c %s "$work/djpeg.bmp")

cat >"$work/plan.json" <<JSON
{"title": "Elephants 5640x3172 progressive, filling a $size X root",
 "warmups": $warmups, "rounds": $rounds, "results": "$work/results.json",
 "subject": "solvane fill", "limit": ["decoding alone", "writing alone"],
 "peers": ["feh --bg-fill", "xwallpaper --zoom", "hsetroot -fill", "nitrogen --set-zoom-fill"],
 "commands": {
  "solvane fill": $(solvane_command "$fill" "$display"),
  $baseline_command
  "solvane centred": $(solvane_command "$centre" "$display"),
  "feh --bg-fill": $(peer_command "$work/peers" feh --no-fehbg --bg-fill "$elephants"),
  "xwallpaper --zoom": $(peer_command "$work/peers" xwallpaper --zoom "$elephants"),
  "hsetroot -fill": $(peer_command "$work/peers" hsetroot -fill "$elephants"),
  "nitrogen --set-zoom-fill": $(peer_command "$work/peers" nitrogen --set-zoom-fill "$elephants"),
  "decoding alone": {"argv": ["$decode_alone", "$elephants"]},
  "writing alone": {"argv": ["$write_alone", "$work/written.bmp", "$bitmap_size"]}
 }}
JSON
python3 bench/paired.py "$work/plan.json"

# The pixels each fill leaves on the root: the photo shrunk, a picture smaller than the screen
# grown, and two 5:4 pictures cut to the screen's shape, one grown and one shrunk (where the
# cut falls inside a pixel of the picture). Each against feh --bg-fill of the bitmap that run
# wrote, on the same server: Imlib2's own scaling of the same pixels, as the Imlib2-scaled
# builds drew it. feh gets the bitmap, not the picture, since Imlib2's JPEG loader decodes a
# little differently from libjpeg's defaults, which would be counted too. With BASELINE, also
# against that version's run of the same picture. Target: every channel within 2 levels.
width=${size%x*}
height=${size#*x}
# A folder filling the root with a plasma picture of a size, run by this build or by another
# build folder's: the folder's path.
pixel_folder() {  # name, picture size[, build folder]
  mkdir -p "$work/$1/images"
  [ -f "$work/$1/images/picture.png" ] || plasma "$2" "$work/$1/images/picture.png"
  solvane_folder "$work/$1${3:+-baseline}" "$work/$1/images" 1 'Style=fill\nExtensions=png\n' \
    "${3:-build}"
}
titles=("Elephants 5640x3172, shrunk")
folders=("$fill")
baselines=("${baseline:-}")
add_case() {  # name, picture size, how it fills
  titles+=("$2, $3")
  folders+=("$(pixel_folder "$1" "$2")")
  baselines+=("$([ -z "${BASELINE:-}" ] || pixel_folder "$1" "$2" "$BASELINE")")
}
add_case grown "$((width * 5 / 6))x$((height * 5 / 6))" grown
add_case cut-grown "$((width * 2 / 3))x$((width * 8 / 15))" "cut and grown"
add_case cut-shrunk "$((width * 125 / 96))x$((width * 25 / 24))" "cut and shrunk"

on_root() {  # folder of solvane_folder
  env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u SWAYSOCK -u WAYLAND_DISPLAY \
    -u DBUS_SESSION_BUS_ADDRESS -u GNOME_DESKTOP_SESSION_ID -u KDE_FULL_SESSION \
    HOME="$1/home" DISPLAY="$display" "$1/solvane"
}
shot() { DISPLAY=$display import -window root -depth 8 "$1"; }
pairs=()  # title, this build's root, the other's
for i in "${!folders[@]}"; do
  folder=${folders[i]}
  on_root "$folder"
  shot "$folder/root.ppm"
  HOME=$work/peers DISPLAY=$display feh --no-fehbg --bg-fill "$folder/wallpaper.bmp"
  shot "$folder/feh.ppm"
  pairs+=("${titles[i]}, against feh --bg-fill of its bitmap" "$folder/root.ppm" "$folder/feh.ppm")
  if [ -n "${baselines[i]}" ]; then
    on_root "${baselines[i]}"
    shot "${baselines[i]}/root.ppm"
    pairs+=("${titles[i]}, against the baseline" "$folder/root.ppm" "${baselines[i]}/root.ppm")
  fi
done
python3 - "${pairs[@]}" <<'PY'
import collections
import sys


def pixels(path):
    """The width and height, and the channels, of a binary PPM of a byte a channel."""
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:  # P6, width, height, maximum
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or fields[3] != b"255":
        sys.exit("%s: not a PPM of a byte a channel" % path)
    return (int(fields[1]), int(fields[2])), data[at + 1:]


args = sys.argv[1:]
for title, ours, theirs in zip(args[0::3], args[1::3], args[2::3]):
    (size, a), (other_size, b) = pixels(ours), pixels(theirs)
    if size != other_size:
        print("pixels, %s: the roots differ in size, %dx%d and %dx%d: MISSED"
              % ((title,) + size + other_size))
        continue
    counts = collections.Counter(abs(x - y) for x, y in zip(a, b))
    largest = max(counts)
    off = ", ".join("%d: %d" % (d, counts[d]) for d in sorted(counts) if d)
    print("pixels, %s: largest difference of a channel %d <= 2: %s; %s"
          % (title, largest, "met" if largest <= 2 else "MISSED",
             "channels off by %s (of %d)" % (off, len(a)) if off else "no channel differs"))
PY

r=$work/results.json
for p in "feh --bg-fill" "hsetroot -fill" "nitrogen --set-zoom-fill"; do
  ratio=$(result "$r" "ratio_to_peer['$p']")
  echo "target: fill <= 1.00 x $p ($ratio): $(verdict "$ratio <= 1.00")"
done
ratio=$(result "$r" "ratio_to_peer['xwallpaper --zoom']")
floor=$(result "$r" "round(__import__('statistics').median((a + b) / c for a, b, c in zip(times_ms['decoding alone'], times_ms['writing alone'], times_ms['xwallpaper --zoom'])), 3)")
echo "target: fill <= 1.05 x xwallpaper --zoom ($ratio): $(verdict "$ratio <= 1.05");" \
     "the floor, decoding alone + writing alone against xwallpaper: $floor"
fill_kib=$(result "$r" "peak_kib['solvane fill']")
centre_kib=$(result "$r" "peak_kib['solvane centred']")
echo "target: peak $((fill_kib / 1024)) MiB <= centred $((centre_kib / 1024)) MiB + 8 MiB:" \
     "$(verdict "$fill_kib <= $centre_kib + 8192")"
