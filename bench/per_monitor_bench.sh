#!/usr/bin/env bash
# Times the composed bitmap of two monitors against the tool a user would pick instead. A
# benchmark, not a test: nothing here fails on a slow result; it prints the figures and whether
# the target is met.
#
# On a private Xvfb with a root of 3200x1080 split by RandR into two monitors, 1920x1080 and
# 1280x1024 beside it (xrandr --setmonitor), started with -noreset and one idle client kept
# connected, as a session's server is: solvane with PerMonitor=1, Style=fill and Apply=1 over
# an image folder of two photos (the 5640x3172 and 3840x2160 progressive Elephants of Debian's
# mate-backgrounds), which composes one bitmap of both monitors and shows it on the root,
# against feh --bg-fill with the same two photos, paired and alternating in one run. Which photo
# goes to which monitor is the run's draw. Target: the median of the paired ratios at most 0.75.
#
# The photos are fetched once into ${XDG_CACHE_HOME:-~/.cache}/solvane-bench.
# ROUNDS (default 15) and WARMUPS (default 2) set the runs; BASELINE, a build folder of another
# version (its solvane and libsolvane-desktops.so), adds that version's run.
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
rounds=${ROUNDS:-15}

install_missing python3-minimal xvfb x11-utils x11-xserver-utils feh

bash scripts/build >/dev/null

mkdir -p "$cache"
photos=("$cache/Elephants_5640x3172.jpg" "$cache/Elephants_3840x2160.jpg")
for photo in "${photos[@]}"; do
  mate_background "$photo"
done

bench_work
start_xvfb 3200x1080
start_idle_client
# The first monitor takes Xvfb's one output, whose own monitor goes; the second has none.
DISPLAY=$display xrandr --setmonitor A 1920/508x1080/286+0+0 screen
DISPLAY=$display xrandr --setmonitor B 1280/339x1024/271+1920+0 none
DISPLAY=$display xrandr --listmonitors

# A folder with its own copy of solvane, its settings and an images folder holding the two
# photos.
prepare() {  # name[, build folder]
  mkdir -p "$work/$1/images"
  cp "${photos[@]}" "$work/$1/images/"
  solvane_folder "$work/$1" "$work/$1/images" 1 'PerMonitor=1\nStyle=fill\n' "${2:-build}"
}
dir=$(prepare solvane)
baseline_command=
if [ -n "${BASELINE:-}" ]; then
  baseline_command="\"baseline\": $(solvane_command "$(prepare baseline "$BASELINE")" "$display"),"
fi
mkdir -p "$work/peers"

cat >"$work/plan.json" <<JSON
{"title": "Two monitors (1920x1080 + 1280x1024), fill, two photos", "warmups": $warmups,
 "rounds": $rounds, "results": "$work/results.json",
 "subject": "solvane", "peers": ["feh --bg-fill a b"],
 "commands": {
  "solvane": $(solvane_command "$dir" "$display"),
  $baseline_command
  "feh --bg-fill a b": $(peer_command "$work/peers" feh --no-fehbg --bg-fill "${photos[@]}")
 }}
JSON
python3 bench/paired.py "$work/plan.json"

# The run took the composed way: one bitmap of the box around both monitors.
python3 - "$dir/wallpaper.bmp" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read(26)
w, h = struct.unpack("<ii", b[18:26])
print("the composed bitmap: %dx%d%s" % (w, h, "" if (w, h) == (3200, 1080) else " (not composed!)"))
PY
ratio=$(result "$work/results.json" 'ratio_to_peer["feh --bg-fill a b"]')
echo "target: at most 0.75 x feh --bg-fill a b ($ratio): $(verdict "$ratio <= 0.75")"
