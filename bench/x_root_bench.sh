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
#
# The picture is fetched once into ${XDG_CACHE_HOME:-~/.cache}/solvane-bench.
# ROUNDS (default 15) and WARMUPS (default 2) set the runs; SIZE (default 1920x1080) the screen;
# BASELINE, a build folder of another version (its solvane and libsolvane-desktops.so), adds
# that version's filled run, and the pixels of both on the root are compared.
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

if [ -n "${BASELINE:-}" ]; then
  # The root as each version leaves it, channel by channel.
  shot() { DISPLAY=$display import -window root -depth 8 "$1"; }
  env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u DBUS_SESSION_BUS_ADDRESS HOME="$fill/home" \
    DISPLAY=$display "$fill/solvane" && shot "$work/fill.ppm"
  env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$baseline/home" DISPLAY=$display "$baseline/solvane" && shot "$work/baseline.ppm"
  python3 - "$work/fill.ppm" "$work/baseline.ppm" <<'PY'
import sys
def pixels(path):
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:  # P6, width, height, maximum
        while data[at:at + 1].isspace(): at += 1
        start = at
        while not data[at:at + 1].isspace(): at += 1
        fields.append(data[start:at])
    return data[at + 1:]
a, b = pixels(sys.argv[1]), pixels(sys.argv[2])
counts = {}
for x, y in zip(a, b):
    d = abs(x - y)
    counts[d] = counts.get(d, 0) + 1
print("pixels against the baseline: largest difference of a channel %d; channels off by"
      % max(counts), ", ".join("%d: %d" % (d, counts[d]) for d in sorted(counts) if d))
PY
fi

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
