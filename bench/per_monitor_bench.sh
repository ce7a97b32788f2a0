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
set -euo pipefail
cd "$(dirname "$0")/.."
cache=${XDG_CACHE_HOME:-$HOME/.cache}/solvane-bench
rounds=${ROUNDS:-15}
warmups=${WARMUPS:-2}

source scripts/packages.sh
install_missing python3-minimal xvfb x11-utils x11-xserver-utils feh

bash scripts/build >/dev/null

mkdir -p "$cache"
photos=("$cache/Elephants_5640x3172.jpg" "$cache/Elephants_3840x2160.jpg")
for photo in "${photos[@]}"; do
  [ -f "$photo" ] && continue
  mkdir -p "$cache/debs"
  (cd "$cache/debs" && { ls mate-backgrounds_*.deb >/dev/null 2>&1 || apt-get download mate-backgrounds >/dev/null; })
  rm -rf "$cache/unpacked" && mkdir -p "$cache/unpacked"
  dpkg-deb -x "$cache"/debs/mate-backgrounds_*.deb "$cache/unpacked"
  cp "$(find "$cache/unpacked" -name "$(basename "$photo")" | head -n1)" "$photo"
  rm -rf "$cache/unpacked"
done

work=$(mktemp -d /tmp/solvane-bench.XXXXXX)
xvfb_pid=
idle_pid=
cleanup() {
  [ -n "$idle_pid" ] && kill "$idle_pid" 2>/dev/null && { wait "$idle_pid" 2>/dev/null || true; }
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && { wait "$xvfb_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

display=:$((RANDOM % 400 + 600))
# -noreset and a client that stays, as a session's window manager and panel do: an empty
# server that resets makes the next command's first connection wait for the reset.
Xvfb "$display" -screen 0 3200x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
# Idle: it asks for button events on the root, which a virtual server never sends.
DISPLAY=$display xev -root -event button >/dev/null 2>&1 &
idle_pid=$!
# The first monitor takes Xvfb's one output, whose own monitor goes; the second has none.
DISPLAY=$display xrandr --setmonitor A 1920/508x1080/286+0+0 screen
DISPLAY=$display xrandr --setmonitor B 1280/339x1024/271+1920+0 none
DISPLAY=$display xrandr --listmonitors

# A folder with its own copy of solvane, its settings and an images folder holding the two
# photos; its registry store in its own home.
prepare() {  # name[, build folder]
  local dir=$work/$1 build=${2:-build}
  mkdir -p "$dir/images" "$dir/home"
  cp "$build/solvane" "$build/libsolvane-desktops.so" "$dir/"
  cp "${photos[@]}" "$dir/images/"
  printf '[Images]\nSaveFile=%s\nImgDir=%s\nTileWall=0\nApply=1\nPerMonitor=1\nStyle=fill\n' \
    "$dir/wallpaper.bmp" "$dir/images" >"$dir/Solvane.ini"
  echo "$dir"
}
session_vars='"unset": ["XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "SWAYSOCK", "WAYLAND_DISPLAY",
  "DBUS_SESSION_BUS_ADDRESS", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"]'
run_of() {  # folder
  echo "{\"argv\": [\"$1/solvane\"], \"env\": {\"HOME\": \"$1/home\", \"DISPLAY\": \"$display\"},
    $session_vars}"
}
dir=$(prepare solvane)
baseline_command=
if [ -n "${BASELINE:-}" ]; then
  baseline_command="\"baseline\": $(run_of "$(prepare baseline "$BASELINE")"),"
fi
mkdir -p "$work/peers"

cat >"$work/plan.json" <<JSON
{"title": "Two monitors (1920x1080 + 1280x1024), fill, two photos", "warmups": $warmups,
 "rounds": $rounds, "results": "$work/results.json",
 "subject": "solvane", "peers": ["feh --bg-fill a b"],
 "commands": {
  "solvane": $(run_of "$dir"),
  $baseline_command
  "feh --bg-fill a b": {"argv": ["feh", "--no-fehbg", "--bg-fill", "${photos[0]}", "${photos[1]}"],
                        "env": {"HOME": "$work/peers", "DISPLAY": "$display"}}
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
ratio=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["ratio_to_peer"]["feh --bg-fill a b"])' "$work/results.json")
verdict=$(python3 -c 'import sys; print("met" if float(sys.argv[1]) <= 0.75 else "MISSED")' "$ratio")
echo "target: at most 0.75 x feh --bg-fill a b ($ratio): $verdict"
